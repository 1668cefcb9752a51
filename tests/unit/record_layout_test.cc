// The record layouts and field encodings, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "common/files/record_file.h"
#include "common/records/player_record.h"
#include "common/records/spy_message_records.h"
#include "tests/support/test_support.h"

namespace kvn {
namespace {

// Checks the helpers that move values in and out of record fields, then the records those fields
// make up. The field tests compare what reads back with the bytes underneath. The layout tests
// fill a record through the same helpers and view it as raw bytes, so a moved field shows up at a
// wrong offset. The last test takes a player record from a file and back, which ties the field
// helpers, the layout and the record file calls together.
TEST(FieldCodecTest, SixteenBitFieldsKeepTheLowBitsLittleEndian) {
  struct Case {
    int32_t stored;
    int16_t read_back;
    uint8_t low, high;
  } cases[] = {
      {0, 0, 0x00, 0x00},         {1, 1, 0x01, 0x00},          {-1, -1, 0xFF, 0xFF},
      {32767, 32767, 0xFF, 0x7F}, {32768, -32768, 0x00, 0x80}, {40000, -25536, 0x40, 0x9C},
      {65537, 1, 0x01, 0x00},     {-32769, 32767, 0xFF, 0x7F},
  };
  // Values out of range wrap and are not clamped: 40000 is 0x9C40, stored as 40 9C, and reads back
  // as 40000 - 65536 = -25536.
  for (const Case& c : cases) {
    Int16Le field{};
    Store16(field, c.stored);
    EXPECT_EQ(Load16(field), c.read_back) << c.stored;
    EXPECT_EQ(field.bytes[0], c.low) << c.stored;
    EXPECT_EQ(field.bytes[1], c.high) << c.stored;
  }
}

TEST(FieldCodecTest, FlagsReadAnyNonZeroAsOnAndWriteOneOrZero) {
  EXPECT_FALSE(FlagOn(0));
  EXPECT_TRUE(FlagOn(1));
  EXPECT_TRUE(FlagOn(2));
  EXPECT_TRUE(FlagOn(255));
  uint8_t flag = 2;
  StoreFlag(flag, true);
  EXPECT_EQ(flag, 1);
  StoreFlag(flag, false);
  EXPECT_EQ(flag, 0);
}

TEST(FieldCodecTest, StoringAShorterStringKeepsTheOldTail) {
  ShortString<50> s{};
  Store(s, "ABCDEF");
  Store(s, "XY");
  EXPECT_EQ(s.length, 2);
  EXPECT_EQ(View(s), "XY");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.chars), 6), "XYCDEF");
}

TEST(FieldCodecTest, StoringKeepsAtMostTheCapacity) {
  ShortString<50> s{};
  Store(s, std::string(60, 'n'));
  EXPECT_EQ(s.length, 50);
  EXPECT_EQ(View(s), std::string(50, 'n'));
  ShortString<74> text{};
  Store(text, std::string(80, 't'));
  EXPECT_EQ(View(text).size(), 74u);
}

TEST(FieldCodecTest, ALengthAboveTheCapacityReadsAsTheCapacity) {
  ShortString<25> s{};
  std::memset(s.chars, 'z', sizeof s.chars);
  // Store stops at the capacity and so cannot produce 200, but a raw byte can hold it; without the
  // limit in View the text would run past the array.
  s.length = 200;
  EXPECT_EQ(View(s).size(), 25u);
}

// Every field at the offset the game stores it, as seen in the raw bytes.
TEST(RecordLayoutTest, PlayerFieldsSitAtTheirOffsets) {
  PlayerRecord r{};
  Store(r.RealName, std::string(50, 'R'));
  Store(r.CountryName, "Land");
  Store16(r.Money, -5);
  Store16(r.DaysSinceBid, 0x1234);
  StoreFlag(Slot(r, 17).Researched, true);
  StoreFlag(Slot(r, 17).Sabotaged, true);
  Store(Slot(r, 18).Name, "Slot eighteen");
  const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
  EXPECT_EQ(bytes[0], 50);
  EXPECT_EQ(bytes[50], 'R');
  EXPECT_EQ(bytes[51], 0) << "Alias starts right after the 50 characters";
  EXPECT_EQ(bytes[102], 4);
  EXPECT_EQ(bytes[103], 'L');
  EXPECT_EQ(bytes[161], 0x34);
  EXPECT_EQ(bytes[162], 0x12);
  // Slots count from 1 and take 33 bytes each from byte 165, so slot 17 starts at 165 + 16 * 33 =
  // 693, with Researched 26 bytes in and Sabotaged 30.
  EXPECT_EQ(bytes[719], 1) << "slot 17 Researched";
  EXPECT_EQ(bytes[723], 1) << "slot 17 Sabotaged";
  EXPECT_EQ(bytes[726], 13) << "slot 18 Name length";
  EXPECT_EQ(bytes[759], 0xFB);
  EXPECT_EQ(bytes[760], 0xFF);
}

TEST(RecordLayoutTest, MessageTextFillsTheRecordToItsLastByte) {
  MessageRecord m{};
  Store16(m.FromCountry, 0);
  Store16(m.ToCountry, -1);
  Store(m.Text, std::string(74, 'm'));
  const auto* bytes = reinterpret_cast<const uint8_t*>(&m);
  EXPECT_EQ(bytes[2], 0xFF);
  EXPECT_EQ(bytes[3], 0xFF);
  EXPECT_EQ(bytes[4], 74);
  EXPECT_EQ(bytes[5], 'm');
  EXPECT_EQ(bytes[78], 'm');
}

// Read from a file, change some fields, write back: only those bytes differ.
TEST(RecordLayoutTest, RoundTripChangesOnlyTheChangedFields) {
  test::TempDir dir;
  std::mt19937 random(7);
  std::string original(761, '\0');
  // Random bytes put values in flags and lengths that the store helpers would not write, so a read
  // or write that tidied untouched fields would fail the comparison.
  for (char& c : original) c = static_cast<char>(random() & 0xFF);
  original[0] = 20;  // a RealName of 20 characters, so its tail is unused bytes
  test::WriteBytes("KVNPLAY.DAT", original);

  RecordFile f;
  ASSERT_EQ(OpenRecordFile(f, "KVNPLAY.DAT", kPlayerRecordSize), 0);
  PlayerRecord r;
  ASSERT_EQ(ReadRecord(f, r), 0);
  Store(r.RealName, "Ann");
  Store16(r.Satelites, 3);
  StoreFlag(Slot(r, 2).Developed, false);
  // The read moved the position past record 0; without this seek the write would land behind it
  // and lengthen the file.
  ASSERT_EQ(SeekRecord(f, 0), 0);
  ASSERT_EQ(WriteRecord(f, r), 0);
  CloseRecordFile(f);

  const std::string written = test::ReadBytes("KVNPLAY.DAT");
  ASSERT_EQ(written.size(), 761u);
  std::string expected = original;
  expected[0] = 3;
  // Only the length and three characters change; bytes 4 to 20 still hold the rest of the old
  // name.
  expected.replace(1, 3, "Ann");
  expected[157] = 3;
  expected[158] = 0;
  expected[165 + 33 + 27] = 0;
  EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace kvn
