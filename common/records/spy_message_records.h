// The spy group record of "KVNSPY.DAT" (6 bytes) and the message record of
// "KVNMAIL.DAT" (79 bytes). Countries are named by their country numbers,
// which no program compares with the player file.
//
// Special values: a message from country 0 is an automatic message; a
// message to -1 is deleted, and a spy group with 0 alive is dead. Both marked
// kinds stay in their files until the daily run removes them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/records/field_codec.h"

namespace kvn {

struct SpyRecord {      // offset
  Int16Le FromCountry;  // 0
  Int16Le InCountry;    // 2
  Int16Le NumberAlive;  // 4: 0 marks a dead group
};

struct MessageRecord {   // offset
  Int16Le FromCountry;   // 0: 0 marks an automatic message
  Int16Le ToCountry;     // 2: -1 marks a deleted message
  ShortString<74> Text;  // 4: length byte, characters from offset 5
};

inline constexpr int32_t kSpyRecordSize = 6;
inline constexpr int32_t kMessageRecordSize = 79;
inline constexpr int16_t kAutomaticSender = 0;
inline constexpr int16_t kDeletedAddressee = -1;
inline constexpr int16_t kDeadGroup = 0;

static_assert(sizeof(SpyRecord) == kSpyRecordSize);
static_assert(offsetof(SpyRecord, FromCountry) == 0);
static_assert(offsetof(SpyRecord, InCountry) == 2);
static_assert(offsetof(SpyRecord, NumberAlive) == 4);

static_assert(sizeof(MessageRecord) == kMessageRecordSize);
static_assert(offsetof(MessageRecord, FromCountry) == 0);
static_assert(offsetof(MessageRecord, ToCountry) == 2);
static_assert(offsetof(MessageRecord, Text) == 4);

}  // namespace kvn
