/*
 * Redraws the slot list from the caller's array, takes a number, asks for that slot's flags one
 * after another and starts again. One table drives both the labels and the questions, so the two
 * stay in step. Answers go straight into the caller's array, with no copy to go back to.
 */
#include "sysedit/edit_components.h"

#include "common/console/console.h"

namespace kvn {
namespace {

struct ComponentFlag {
  uint8_t ComponentSlot::*flag;
  const char* label;   // in the list, right-aligned in kLabelWidth columns
  const char* prompt;  // all the same length, so the answers line up
};

constexpr ComponentFlag kFlags[] = {
    {&ComponentSlot::Researched, "RESEARCHED", "RESEARCHED flag [0 = off, 1 = on]? "},
    {&ComponentSlot::Developed, "DEVELOPED", "DEVELOPED  flag [0 = off, 1 = on]? "},
    {&ComponentSlot::Produced, "PRODUCED", "PRODUCED   flag [0 = off, 1 = on]? "},
    {&ComponentSlot::Installed, "INSTALLED", "INSTALLED  flag [0 = off, 1 = on]? "},
    {&ComponentSlot::Sabotaged, "SABOTAGED", "SABOTAGED  flag [0 = off, 1 = on]? "},
};

constexpr int16_t kNameWidth = 21;
// The longest label has 10 characters, so a blank always precedes it. Slot 17 with all five flags
// on takes 4 + 21 + 5 * 11 = 80 columns.
constexpr int16_t kLabelWidth = 11;

void DrawComponentScreen(const ComponentSlot (&components)[kComponentSlots]) {
  PutText("          Shuttle Components for player");
  EndLine();
  EndLine();
  for (int i = 1; i <= kEditableSlots; ++i) {
    const ComponentSlot& slot = components[i - 1];
    PutNumber(i);
    PutText("> ");
    PutText(View(slot.Name), kNameWidth);
    for (const ComponentFlag& f : kFlags) {
      // A flag that is off takes no columns, so later labels move left.
      if (FlagOn(slot.*f.flag)) PutText(f.label, kLabelWidth);
    }
    EndLine();
  }
  PutText("0> exit");
  EndLine();
  EndLine();
  PutText("Which? ");
}

}  // namespace

void EditComponents(ComponentSlot (&Components)[kComponentSlots]) {
  for (;;) {
    ClearScreen();
    DrawComponentScreen(Components);
    const int16_t choice = InputNumber();
    if (choice < 1 || choice > kEditableSlots) return;
    ComponentSlot& slot = Components[choice - 1];
    EndLine();
    // Every flag is asked; only the answer 1 sets it.
    for (const ComponentFlag& f : kFlags) {
      PutText(f.prompt);
      // An answer of 0 or 5 clears the flag, so one that is to stay on needs its 1 again.
      StoreFlag(slot.*f.flag, InputNumber() == 1);
    }
  }
}

}  // namespace kvn
