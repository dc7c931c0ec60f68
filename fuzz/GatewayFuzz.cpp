// Drives the client gateway as clients and the exchange would: clients
// connect, send any bytes and go, the exchange answers whatever was sent last
// with any bytes, time passes, ticks run, accounting lines arrive. A fake
// link stands for the serial line and fake connections record the answers.
//
// Input: operations of an operation byte and a length byte, then that many
// payload bytes. Operation bits 0-2 say what happens, bits 3-4 to which of
// four clients; the payload is the client's bytes, the exchange's reply, the
// milliseconds that pass (first byte, times 256 when bit 5 is set) or the
// accounting line.

#include "FuzzCheck.h"

#include "accounting/AccountingLines.h"
#include "common/Clock.h"
#include "core/AgentSettings.h"
#include "core/PacketPort.h"
#include "core/PollingCycle.h"
#include "data/Data.h"
#include "gateway/ClientGateway.h"
#include "gateway/ClientSockets.h"
#include "gateway/ReplyCache.h"
#include "log/LogRenderer.h"
#include "log/LogSink.h"

#include <QCoreApplication>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

// Renders every event, as the window's log would, so that hostile bytes
// reach the line renderer too, and keeps nothing.
class RenderingLog final : public LogSink {
public:
    void WriteLog(const LogEvent &event) override
    {
        ShowStatus(event);
        formatLogLine(QDateTime(), event);
    }
    void ShowStatus(const LogEvent &event) override { statusTextOf(event); }
    bool wants(Event) const override { return true; }
};

class FuzzClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(m_ms, Qt::UTC); }
    qint64 monotonicMs() const override { return m_ms; }
    void advance(qint64 ms) { m_ms += ms; }

private:
    qint64 m_ms = 1'000'000;
};

class FakeLink final : public PacketPort {
public:
    bool isPortOpen() const override { return true; }
    void sendPacket(std::uint8_t packetNumber, QByteArrayView message) override
    {
        // Nothing longer than a request record ever reaches the exchange.
        require(message.size() <= ExchangeRequest::MaxMessageLength);
        lastPacket = packetNumber;
    }
    std::optional<std::uint8_t> lastPacket;
};

class FakeClients final : public ClientSockets {
public:
    static constexpr int Count = 4;

    struct Slot {
        ClientConnection connection;
        bool connected = false;
        bool refusing = false;  // closed under the gateway's feet
        QByteArray received;
    };

    ClientConnection *FindClient(ClientHandle handle) override
    {
        for (Slot &slot : connections)
            if (slot.connected && slot.connection.handle == handle)
                return &slot.connection;
        return nullptr;
    }
    Delivery sendToClient(ClientConnection &client, QByteArrayView bytes) override
    {
        Slot &slot = slotOf(client);
        require(slot.connected);
        if (slot.refusing)
            return Delivery::Refused;
        slot.received.append(bytes);
        return slot.received.size() > 4096 ? Delivery::Queued : Delivery::HandedOver;
    }
    Slot &slotOf(const ClientConnection &client)
    {
        for (Slot &slot : connections)
            if (&slot.connection == &client)
                return slot;
        std::abort();
    }
    void connect(int k)
    {
        connections[k] = Slot{};
        connections[k].connection.handle = ClientHandle{++lastHandle};
        connections[k].connection.descriptor = k;
        connections[k].connection.address = QStringLiteral("10.0.0.1");
        connections[k].connected = true;
    }

    std::array<Slot, Count> connections;
    qintptr lastHandle = 0;
};

struct Agent {
    Agent()
    {
        settings.SendUct = true;
        settings.logFlags = {true, true, true, true, true, true, true};
        settings.MaxCache = 8;
        ReplyHandlers handlers;
        handlers.clientReply = [this](const ExchangeRequest &request, QByteArrayView reply) {
            gateway.ReturnClientReply(request, reply);
        };
        handlers.storeReply = [this](const QByteArray &request, QByteArrayView reply) {
            cache.StoreReply(request, reply);
        };
        cycle.setReplyHandlers(std::move(handlers));
        for (int k = 0; k < FakeClients::Count; ++k)
            clients.connect(k);
    }

    AgentSettings settings;
    RenderingLog log;
    TData data;
    FakeLink link;
    FuzzClock clock;
    PollingCycle cycle{settings, log, data, link, clock};
    ReplyCache cache{settings.MaxCache, clock};
    AccountingLines accounting;
    FakeClients clients;
    ClientGateway gateway{settings, log, data, cycle, cache, accounting, clients};
};

void checkQueue(const RequestQueue &queue)
{
    require(queue.size() <= RequestQueue::MaxEntries);
    QStringList keys = queue.keys();
    require(keys.removeDuplicates() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Agent agent;
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t operation = data[at];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        const QByteArrayView payload(reinterpret_cast<const char *>(data + at + 2), static_cast<qsizetype>(length));
        at += 2 + length;
        FakeClients::Slot &slot = agent.clients.connections[(operation >> 3) & 3];

        switch (operation & 7) {
        case 0: {
            if (!slot.connected)
                break;
            const qsizetype before = slot.received.size();
            agent.gateway.HandleClientRead(slot.connection, payload);
            const QByteArray answer = slot.received.mid(before);
            // The line status is answered whole, accounting ends with a zero byte.
            const bool lineStatus = payload.size() >= 2 && payload[0] == 0 && payload[1] == 22;
            if (lineStatus && agent.data.LineStatusLength() > 0 && !slot.refusing)
                require(answer == agent.data.LineStatus());
            if (!payload.isEmpty() && (payload[0] == 4 || payload[0] == 5) && payload.size() <= 256 && !slot.refusing)
                require(!answer.isEmpty() && answer.back() == '\0');
            break;
        }
        case 1:
            if (agent.link.lastPacket)
                agent.cycle.DispatchReply(*agent.link.lastPacket, payload);
            break;
        case 2:
            agent.cycle.TimerTickTimer();
            if (operation & 8)
                agent.cycle.TimerANTimer();
            if (operation & 16)
                agent.cycle.TimerURTimer();
            break;
        case 3:
            if (slot.connected)
                slot.connected = false;
            else
                agent.clients.connect((operation >> 3) & 3);
            break;
        case 4:
            agent.clock.advance(
                (payload.isEmpty() ? 1 : static_cast<uint8_t>(payload[0])) * ((operation & 32) ? 256 : 1));
            break;
        case 5:
            agent.accounting.append(payload.toByteArray());
            break;
        case 6:
            slot.refusing = !slot.refusing;
            break;
        default:
            // A reply under a packet number nobody waits for.
            agent.cycle.DispatchReply(static_cast<uint8_t>(operation), payload);
            break;
        }
        checkQueue(agent.cycle.requestQueue());
    }
    return 0;
}
