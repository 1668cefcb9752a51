// Every field of the game's three record layouts, by the layouts' own names
// (common/records/), handed to a FieldSink in the order of the layout: the
// not-interpreted bytes left out; 16-bit integers as numbers; flag bytes
// as read, 1 for on (any byte but 0) and 0 for off; a ShortString as its
// characters up to its length byte (a length above the capacity read as
// the capacity, as every reader of the game's files reads it). A country's
// 18 ComponentSlots are the list "Components", items 1 to 18.
#pragma once

#include <cstdint>

#include "common/records/player_record.h"
#include "common/records/spy_message_records.h"
#include "gamefiles/field_sink.h"

namespace kvn {

void SendPlayer(FieldSink& sink, int64_t record, const PlayerRecord& player);
void SendSpy(FieldSink& sink, int64_t record, const SpyRecord& spy);
void SendMessage(FieldSink& sink, int64_t record, const MessageRecord& message);

}  // namespace kvn
