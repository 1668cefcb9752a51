// A test program that puts the console through one exercise, named by its
// first argument, so that the terminal device can be checked on a real
// pseudo-terminal: wrapping, scrolling, glyphs, the bell, resizes, keys and
// the break key during output.
#include <cstring>
#include <string>

#include "common/console/console.h"

namespace kvn {
namespace {

void Wrap() {
  ClearScreen();
  PutText(std::string(80, 'w'));
  EndLine();
  PutText("Z");
}

void Bottom() {
  ClearScreen();
  for (int i = 0; i < 24; ++i) EndLine();
  PutText(std::string(80, 'b'));
  PutText("Y");
}

void Backspace() {
  ClearScreen();
  PutText("ab\b\b\bX");
  EndLine();
  PutText(std::string(80, 'w'));
  PutText("\b\bQ");
}

void Glyphs() {
  ClearScreen();
  std::string all;
  for (int b = 0; b < 256; ++b) {
    if (b != 7 && b != 8 && b != 10 && b != 13) all += static_cast<char>(b);
  }
  PutText(all);
  EndLine();
  PutChar(7);
  PutText("done");
}

void Resize() {
  ClearScreen();
  PutText("ready");
  EndLine();
  WaitForKey();
  PutText(std::string(100, 'r'));
  PutText("E");
}

void Keys() {
  ClearScreen();
  PutText("keys:");
  for (;;) {
    const uint8_t code = GetKey();
    if (code == 'q') break;
    PutChar(' ');
    PutNumber(code);
  }
  PutText(" end");
}

void Flood() {
  ClearScreen();
  for (;;) PutText("flooding the screen with text until the break key comes ");
}

}  // namespace
}  // namespace kvn

int main(int argc, char** argv) {
  using namespace kvn;
  StartConsole();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "wrap") Wrap();
  if (mode == "bottom") Bottom();
  if (mode == "backspace") Backspace();
  if (mode == "glyphs") Glyphs();
  if (mode == "resize") Resize();
  if (mode == "keys") Keys();
  if (mode == "flood") Flood();
  EndProgram(0);
}
