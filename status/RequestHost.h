#pragma once

#include <QByteArrayView>
#include <QStringList>

// Whether a request's Host header names this machine as a browser reaches it
// by itself: an address, "localhost" or one of the machine's own names, with
// or without a port. Another name means a page of some other site whose name
// was pointed at this address (DNS rebinding): it must not read the log and
// the accounting lines through the operator's browser. A request without a
// Host header comes from no browser and passes.
bool isOwnHost(QByteArrayView host, const QStringList &ownNames);

// The names this machine answers to: its host name and, where the resolver
// knows one, the same with its domain.
QStringList machineNames();
