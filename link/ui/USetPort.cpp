/*
 * Builds the port dialog. The combo box lists the choices' captions in the order of m_choices, so
 * row i stands for m_choices[i]. The row matching the given device starts out selected. Only
 * accept() writes back, through the referenced string, which must outlive the dialog.
 */
#include "link/ui/USetPort.h"

#include "engine/HelpContext.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

TFSetPort::TFSetPort(QWidget *owner, QString &device, const QList<PortChoice> &choices)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , Label1(new QLabel(QStringLiteral("Port:")))
    , ComboBox1(new QComboBox)
    , BitBtn1(new QPushButton(QStringLiteral("OK")))
    , BitBtn2(new QPushButton(QStringLiteral("Cancel")))
    , m_device(device)
    , m_choices(choices)
{
    setWindowTitle(QStringLiteral("Serial port selection"));
    setProperty(HelpContext::Property, HelpContext::SerialPort);

    for (const PortChoice &choice : m_choices)
        ComboBox1->addItem(choice.caption);
    // Rows were added in the same order as m_choices, so the index found among the choices is also
    // the combo row.
    ComboBox1->setCurrentIndex(choiceIndex(m_choices, device));
    ComboBox1->setMinimumContentsLength(12);
    ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    // Enter cancels, as Esc does: a stray Enter must not reopen the port.
    BitBtn2->setDefault(true);
    // Without this, OK would become the default while it has focus, and Enter would accept.
    BitBtn1->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QGridLayout(this);
    layout->addWidget(Label1, 0, 0);
    layout->addWidget(ComboBox1, 0, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    layout->addLayout(buttons, 1, 0, 1, 2);
    // The dialog takes the layout's size hint as its fixed size, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // In the middle of the screen, not of the main window.
    adjustSize();
    // adjustSize() comes first so rect() already has the final size when the dialog is centred.
    move(screen()->availableGeometry().center() - rect().center());
}

void TFSetPort::accept()
{
    const int index = ComboBox1->currentIndex();
    // currentIndex() is -1 when there are no choices; the device then stays as given.
    if (index >= 0)
        m_device = m_choices[index].device;
    QDialog::accept();
}
