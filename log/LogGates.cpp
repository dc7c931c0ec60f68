/*
 * Maps an event's gate onto the log switches as they stand when it is called, so whether a line is
 * written follows the switches at the moment of the event.
 */
#include "log/LogGates.h"

bool gateOpen(LogGate gate, const LogFlags &flags)
{
    switch (gate) {
    case LogGate::Always:
        return true;
    case LogGate::ComIn:
        return flags.Com_In;
    case LogGate::ComPureIn:
        return flags.Com_PureIn;
    case LogGate::ComOut:
        return flags.Com_Out;
    case LogGate::ComLocOut:
        return flags.Com_LocOut;
    case LogGate::TcpIpIn:
        return flags.TCP_IP_In;
    case LogGate::TcpIpOut:
        return flags.TCP_IP_Out;
    case LogGate::Extent:
        return flags.Extent;
    case LogGate::WithoutExtent:
        return !flags.Extent;
    case LogGate::ComOutWithoutLocOut:
        // Open only while Com_Out is on and Com_LocOut is off.
        return flags.Com_Out && !flags.Com_LocOut;
    case LogGate::Never:
        return false;
    }
    // Reached only for a value outside the enum; the line stays out.
    return false;
}
