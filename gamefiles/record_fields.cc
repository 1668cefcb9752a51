/*
 * Walks a game record field by field and hands each value to a FieldSink, which decides the output
 * form. Small helpers turn the stored types into the two kinds a sink takes, texts and numbers.
 * The order of the calls is the order of the output, so moving a line here changes what an export
 * writes.
 */
#include "gamefiles/record_fields.h"

#include "common/records/field_codec.h"

namespace kvn {
namespace {

// The characters go out as raw bytes of the game's own character set, with a length and no
// terminating zero; turning them into UTF-8 is left to the sink.
template <int N>
void SendText(FieldSink& sink, const char* name, const ShortString<N>& text) {
  const std::string_view chars = View(text);
  sink.Text(name, reinterpret_cast<const uint8_t*>(chars.data()), chars.size());
}

void SendNumber(FieldSink& sink, const char* name, const Int16Le& field) {
  sink.Number(name, Load16(field));
}

// Stored flags may hold any byte: 255 goes out as 1, the same as 1 does.
void SendFlag(FieldSink& sink, const char* name, uint8_t flag) {
  sink.Number(name, FlagOn(flag) ? 1 : 0);
}

}  // namespace

void SendPlayer(FieldSink& sink, int64_t record, const PlayerRecord& player) {
  sink.BeginRecord(record);
  SendText(sink, "RealName", player.RealName);
  SendText(sink, "Alias", player.Alias);
  SendText(sink, "CountryName", player.CountryName);
  SendNumber(sink, "Security", player.Security);
  SendNumber(sink, "Technology", player.Technology);
  SendNumber(sink, "Satelites", player.Satelites);
  SendNumber(sink, "SatsUsedToday", player.SatsUsedToday);
  SendNumber(sink, "DaysSinceBid", player.DaysSinceBid);
  sink.BeginList("Components");
  // Slots count from 1, and the sink gets the same number as Slot.
  for (int k = 1; k <= kComponentSlots; ++k) {
    const ComponentSlot& slot = Slot(player, k);
    sink.BeginItem(k);
    SendText(sink, "Name", slot.Name);
    SendFlag(sink, "Researched", slot.Researched);
    SendFlag(sink, "Developed", slot.Developed);
    SendFlag(sink, "Produced", slot.Produced);
    SendFlag(sink, "Installed", slot.Installed);
    SendFlag(sink, "Sabotaged", slot.Sabotaged);
    sink.EndItem();
  }
  sink.EndList();
  // Comes after the list has been closed, so it belongs to the record and not to the last
  // component.
  SendNumber(sink, "Money", player.Money);
  sink.EndRecord();
}

void SendSpy(FieldSink& sink, int64_t record, const SpyRecord& spy) {
  sink.BeginRecord(record);
  SendNumber(sink, "FromCountry", spy.FromCountry);
  SendNumber(sink, "InCountry", spy.InCountry);
  SendNumber(sink, "NumberAlive", spy.NumberAlive);
  sink.EndRecord();
}

void SendMessage(FieldSink& sink, int64_t record, const MessageRecord& message) {
  sink.BeginRecord(record);
  SendNumber(sink, "FromCountry", message.FromCountry);
  SendNumber(sink, "ToCountry", message.ToCountry);
  SendText(sink, "Text", message.Text);
  sink.EndRecord();
}

}  // namespace kvn
