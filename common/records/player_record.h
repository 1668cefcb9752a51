// The country record of "KVNPLAY.DAT": 761 bytes, packed, one per country.
// A country's number is the 1-based position of its record in the file.
//
// Bytes that no program of this system interprets (163 and 164, the last two
// bytes of every slot, and all of slot 18) are carried through unchanged: a
// record is always read whole, changed in memory and written back whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/records/field_codec.h"

namespace kvn {

inline constexpr int kComponentSlots = 18;

struct ComponentSlot {        // offset in slot
  ShortString<25> Name;       // 0, 26 bytes
  uint8_t Researched;         // 26
  uint8_t Developed;          // 27
  uint8_t Produced;           // 28
  uint8_t Installed;          // 29
  uint8_t Sabotaged;          // 30
  uint8_t NotInterpreted[2];  // 31
};

struct PlayerRecord {                         // offset
  ShortString<50> RealName;                   // 0
  ShortString<50> Alias;                      // 51
  ShortString<50> CountryName;                // 102
  Int16Le Security;                           // 153
  Int16Le Technology;                         // 155
  Int16Le Satelites;                          // 157
  Int16Le SatsUsedToday;                      // 159
  Int16Le DaysSinceBid;                       // 161
  uint8_t NotInterpreted[2];                  // 163
  ComponentSlot Components[kComponentSlots];  // 165, slot k at 165 + 33 * (k - 1)
  Int16Le Money;                              // 759
};

inline constexpr int32_t kPlayerRecordSize = 761;

static_assert(sizeof(ComponentSlot) == 33);
static_assert(offsetof(ComponentSlot, Name) == 0);
static_assert(offsetof(ComponentSlot, Researched) == 26);
static_assert(offsetof(ComponentSlot, Developed) == 27);
static_assert(offsetof(ComponentSlot, Produced) == 28);
static_assert(offsetof(ComponentSlot, Installed) == 29);
static_assert(offsetof(ComponentSlot, Sabotaged) == 30);
static_assert(offsetof(ComponentSlot, NotInterpreted) == 31);

static_assert(sizeof(PlayerRecord) == kPlayerRecordSize);
static_assert(offsetof(PlayerRecord, RealName) == 0);
static_assert(offsetof(PlayerRecord, Alias) == 51);
static_assert(offsetof(PlayerRecord, CountryName) == 102);
static_assert(offsetof(PlayerRecord, Security) == 153);
static_assert(offsetof(PlayerRecord, Technology) == 155);
static_assert(offsetof(PlayerRecord, Satelites) == 157);
static_assert(offsetof(PlayerRecord, SatsUsedToday) == 159);
static_assert(offsetof(PlayerRecord, DaysSinceBid) == 161);
static_assert(offsetof(PlayerRecord, NotInterpreted) == 163);
static_assert(offsetof(PlayerRecord, Components) == 165);
static_assert(offsetof(PlayerRecord, Components[15]) == 660);  // slot 16
static_assert(offsetof(PlayerRecord, Components[16]) == 693);  // slot 17
static_assert(offsetof(PlayerRecord, Components[17]) == 726);  // slot 18
static_assert(offsetof(PlayerRecord, Money) == 759);

// Slot k (1 to 18) of a record's components.
inline ComponentSlot& Slot(PlayerRecord& record, int k) { return record.Components[k - 1]; }
inline const ComponentSlot& Slot(const PlayerRecord& record, int k) {
  return record.Components[k - 1];
}

}  // namespace kvn
