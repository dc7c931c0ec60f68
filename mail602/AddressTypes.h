#pragma once

#include <QString>

#include <array>
#include <cstdint>

// The address types the agent knows: the letter goes to the mail library,
// the name only to the log.
struct AddressType {
    char letter;
    const char *logName;  // UTF-8
};

inline constexpr std::array<AddressType, 6> AddressTypes{{
    {'F', "FAX"},
    {'I', "Internet"},
    {'L', "M602-Lokální"},
    {'Q', "SMS"},
    {'V', "M602-Vnější"},
    {'Z', "ZModem"},
}};

// The type of a letter, or null for a letter the agent does not know.
inline const AddressType *findAddressType(std::uint8_t letter)
{
    for (const AddressType &type : AddressTypes)
        if (static_cast<std::uint8_t>(type.letter) == letter)
            return &type;
    return nullptr;
}
