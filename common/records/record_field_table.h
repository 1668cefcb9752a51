// The fields of the three record layouts as byte ranges, for telling which
// fields two copies of a record hold differently (the editor's write-back
// merges by them and names a field changed on both sides by them).
//
// A field is the bytes the layout gives it: a ShortString with its length
// byte and its unused bytes behind, a 16-bit integer, a flag byte, the
// bytes no program interprets. A country's component slots 1 to 17 are
// seven fields each (Name, the five flags, its two bytes not interpreted),
// slot 18, which no program of this system touches, is one. Each table
// lists its record's fields in the layout's order and covers every byte of
// the record once (checked at compile time below). A field's name is the
// layout's, as the exports name their columns: "Money", "Components3.Developed",
// "Components18".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "common/records/player_record.h"
#include "common/records/spy_message_records.h"

namespace kvn {

struct RecordFieldBytes {
  const char* name;  // within its slot for a part of a component slot; "" for a whole slot
  uint16_t offset;   // in the record
  uint16_t size;
  uint8_t slot;  // 1 to 18 for a component slot or a part of one, 0 otherwise
};

namespace record_field_table_detail {

inline constexpr int kPlayerTopFields = 9;  // RealName to the 2 bytes at 163
inline constexpr int kSlotParts = 7;
inline constexpr int kPlayerFields = kPlayerTopFields + 17 * kSlotParts + 1 + 1;

constexpr RecordFieldBytes Field(const char* name, size_t offset, size_t size, int slot = 0) {
  return {name, static_cast<uint16_t>(offset), static_cast<uint16_t>(size),
          static_cast<uint8_t>(slot)};
}

constexpr std::array<RecordFieldBytes, kPlayerFields> MakePlayerFields() {
  std::array<RecordFieldBytes, kPlayerFields> table{};
  int n = 0;
  table[n++] = Field("RealName", offsetof(PlayerRecord, RealName), sizeof(ShortString<50>));
  table[n++] = Field("Alias", offsetof(PlayerRecord, Alias), sizeof(ShortString<50>));
  table[n++] = Field("CountryName", offsetof(PlayerRecord, CountryName), sizeof(ShortString<50>));
  table[n++] = Field("Security", offsetof(PlayerRecord, Security), sizeof(Int16Le));
  table[n++] = Field("Technology", offsetof(PlayerRecord, Technology), sizeof(Int16Le));
  table[n++] = Field("Satelites", offsetof(PlayerRecord, Satelites), sizeof(Int16Le));
  table[n++] = Field("SatsUsedToday", offsetof(PlayerRecord, SatsUsedToday), sizeof(Int16Le));
  table[n++] = Field("DaysSinceBid", offsetof(PlayerRecord, DaysSinceBid), sizeof(Int16Le));
  table[n++] = Field("NotInterpreted", offsetof(PlayerRecord, NotInterpreted), 2);
  for (int k = 1; k <= 17; ++k) {
    const size_t slot = offsetof(PlayerRecord, Components) + (k - 1) * sizeof(ComponentSlot);
    table[n++] = Field("Name", slot + offsetof(ComponentSlot, Name), sizeof(ShortString<25>), k);
    table[n++] = Field("Researched", slot + offsetof(ComponentSlot, Researched), 1, k);
    table[n++] = Field("Developed", slot + offsetof(ComponentSlot, Developed), 1, k);
    table[n++] = Field("Produced", slot + offsetof(ComponentSlot, Produced), 1, k);
    table[n++] = Field("Installed", slot + offsetof(ComponentSlot, Installed), 1, k);
    table[n++] = Field("Sabotaged", slot + offsetof(ComponentSlot, Sabotaged), 1, k);
    table[n++] = Field("NotInterpreted", slot + offsetof(ComponentSlot, NotInterpreted), 2, k);
  }
  table[n++] = Field("", offsetof(PlayerRecord, Components) + 17 * sizeof(ComponentSlot),
                     sizeof(ComponentSlot), 18);
  table[n++] = Field("Money", offsetof(PlayerRecord, Money), sizeof(Int16Le));
  return table;
}

// True when the fields follow one another from byte 0 to the record's end.
constexpr bool CoversRecord(std::span<const RecordFieldBytes> fields, size_t record_size) {
  size_t next = 0;
  for (const RecordFieldBytes& field : fields) {
    if (field.offset != next || field.size == 0) return false;
    next += field.size;
  }
  return next == record_size;
}

}  // namespace record_field_table_detail

inline constexpr std::array<RecordFieldBytes, record_field_table_detail::kPlayerFields>
    kPlayerFields = record_field_table_detail::MakePlayerFields();

inline constexpr std::array<RecordFieldBytes, 3> kSpyFields = {{
    {"FromCountry", offsetof(SpyRecord, FromCountry), sizeof(Int16Le), 0},
    {"InCountry", offsetof(SpyRecord, InCountry), sizeof(Int16Le), 0},
    {"NumberAlive", offsetof(SpyRecord, NumberAlive), sizeof(Int16Le), 0},
}};

inline constexpr std::array<RecordFieldBytes, 3> kMessageFields = {{
    {"FromCountry", offsetof(MessageRecord, FromCountry), sizeof(Int16Le), 0},
    {"ToCountry", offsetof(MessageRecord, ToCountry), sizeof(Int16Le), 0},
    {"Text", offsetof(MessageRecord, Text), sizeof(ShortString<74>), 0},
}};

static_assert(record_field_table_detail::CoversRecord(kPlayerFields, kPlayerRecordSize));
static_assert(record_field_table_detail::CoversRecord(kSpyFields, kSpyRecordSize));
static_assert(record_field_table_detail::CoversRecord(kMessageFields, kMessageRecordSize));

// Writes the field's name, NUL-terminated, into `out` of `size` bytes.
inline void FormatFieldName(const RecordFieldBytes& field, char* out, size_t size) {
  if (field.slot == 0) {
    std::snprintf(out, size, "%s", field.name);
  } else if (field.name[0] == '\0') {
    std::snprintf(out, size, "Components%d", field.slot);
  } else {
    std::snprintf(out, size, "Components%d.%s", field.slot, field.name);
  }
}

}  // namespace kvn
