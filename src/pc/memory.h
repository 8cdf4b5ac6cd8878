#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace nl::pc {

// The program's own data, kept in the machine's memory for the whole run.

// One tone of the tone queue: the channel 2 divisor and the length in player periods.
struct Tone {
  uint16_t divisor = 0;
  uint16_t length = 0;
};

// The 256 bytes reserved for the tone queue hold 64 tones.
inline constexpr int kToneQueueSlots = 64;

struct ToneQueue {
  std::array<Tone, kToneQueueSlots> slots{};
  int head = 0;               // next tone to play
  int16_t waiting = 0;        // queued tones that have not started
  uint16_t periods_left = 0;  // of the sounding tone
  bool reserved = false;
  int64_t periods_done = 0;  // player periods handled since the player started
};

// What the start finds and the end puts back.
struct StartupRecord {
  uint8_t bios_mode = 0;
  bool graphics = false;
  int columns = 80, rows = 25;
  int page = 0;
  uint16_t cursor_shape = 0;
  bool break_checking = true;
  bool input_console = true, output_console = true;
};

struct ProgramMemory {
  uint32_t generator = 0x050000;  // 24-bit state of the random generator
  ToneQueue tones;
  StartupRecord startup;
  std::string menu_key;
  uint8_t text_attr = 0x07;
  uint8_t fill_attr = 0x07;
  int text_row = 1, text_col = 1;  // 1-based; column 81 waits past the end of a full row
};

}  // namespace nl::pc
