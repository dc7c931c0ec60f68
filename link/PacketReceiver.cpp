/*
 * Runs the receive machine one byte at a time. It hunts for the marks EE 23, reads the stuffed
 * two-byte length and checks it against MaxBody. It then stores the body and CRC bytes in InCom,
 * folding the first L of them into the running CRC. A doubled EE counts as one byte, and EE 23
 * after the marks starts the length again, so a frame cut short gives way to the next one. Error
 * states last only within one call and drop back to Hunting before ReceiveByte returns.
 */
#include "link/PacketReceiver.h"

namespace {

using PacketFrame::SecondMark;
using PacketFrame::StartMark;

// Receive machine states.
enum : quint8 {
    Hunting = 0,
    StartSeen = 1,
    LengthLow = 2,
    LengthLowWasEE = 20,
    LengthHigh = 3,
    LengthHighWasEE = 30,
    Body = 4,
    BodyWasEE = 40,
    LengthTooLarge = 200,
    StuffingOrCrcError = 201,
};

}  // namespace

bool PacketReceiver::AllocInCom()
{
    if (m_announcedLength > PacketFrame::MaxBody)
        return false;
    // Each admitted frame starts its CRC and its store index afresh. A length of 0 still waits for
    // four CRC bytes.
    m_runningCRC = crc32::Initial;
    m_receiveIndex = 0;
    return true;
}

bool PacketReceiver::TestCRC()
{
    m_runningCRC ^= crc32::FinalXor;
    const int at = m_announcedLength;
    // The four CRC bytes follow the L body bytes in InCom, low byte first, as encode writes them.
    const quint32 received =
        quint32(InCom[at]) | quint32(InCom[at + 1]) << 8 | quint32(InCom[at + 2]) << 16 | quint32(InCom[at + 3]) << 24;
    return m_runningCRC == received;
}

bool PacketReceiver::EndOfFrame()
{
    if (TestCRC()) {
        m_receiveState = Hunting;
        return true;
    }
    m_receiveState = StuffingOrCrcError;
    return false;
}

bool PacketReceiver::ReceiveByte(quint8 b)
{
    bool complete = false;
    switch (m_receiveState) {
    case Hunting:
        if (b == StartMark)
            m_receiveState = StartSeen;
        break;
    case StartSeen:
        if (b == SecondMark)
            m_receiveState = LengthLow;
        else if (b != StartMark)
            m_receiveState = Hunting;
        break;
    case LengthLow:
        m_announcedLength = static_cast<quint16>((m_announcedLength & 0xFF00) | b);
        // An EE here is either the first half of a doubled EE or the start of new marks, and the
        // next byte decides which.
        m_receiveState = b == StartMark ? LengthLowWasEE : LengthHigh;
        break;
    case LengthLowWasEE:
        if (b == SecondMark)
            m_receiveState = LengthLow;
        else if (b == StartMark)
            m_receiveState = LengthHigh;
        else
            m_receiveState = StuffingOrCrcError;
        break;
    case LengthHigh:
        m_announcedLength = static_cast<quint16>((m_announcedLength & 0x00FF) | (b << 8));
        if (b == StartMark)
            m_receiveState = LengthHighWasEE;
        else
            m_receiveState = AllocInCom() ? Body : LengthTooLarge;
        break;
    case LengthHighWasEE:
        if (b == SecondMark)
            m_receiveState = LengthLow;
        else if (b == StartMark)
            m_receiveState = AllocInCom() ? Body : LengthTooLarge;
        else
            m_receiveState = StuffingOrCrcError;
        break;
    case Body:
        // AllocInCom admitted at most MaxBody, and a frame ends when the
        // index reaches L + 4, so the index stays inside InCom.
        InCom[m_receiveIndex] = b;
        ++m_receiveIndex;
        // Only the first L bytes feed the CRC; the four bytes after them are the CRC itself.
        if (m_receiveIndex <= m_announcedLength)
            m_runningCRC = PacketFrame::Update_CRC32(m_runningCRC, b);
        if (b == StartMark)
            m_receiveState = BodyWasEE;
        else if (m_receiveIndex == m_announcedLength + 4)
            complete = EndOfFrame();
        break;
    case BodyWasEE:
        if (b == SecondMark) {
            FreeInCom();
            m_receiveState = LengthLow;
        } else if (b == StartMark) {
            // The stuffing copy of an EE is never stored, so when the last CRC byte is EE, the
            // frame completes only here.
            if (m_receiveIndex == m_announcedLength + 4)
                complete = EndOfFrame();
            else
                m_receiveState = Body;
        } else {
            m_receiveState = StuffingOrCrcError;
        }
        break;
    default:
        m_receiveState = Hunting;
        break;
    }
    if (m_receiveState >= LengthTooLarge) {
        FreeInCom();
        m_receiveState = Hunting;
    }
    return complete;
}
