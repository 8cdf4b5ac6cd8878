// The terminal display on a pseudo-terminal: keys pushed as the machine's key words, the terminal
// left as found until the first mode set, its settings given back, a hang-up asks the program to
// stop; the terminal's answers to its queries (cell size, status reports) taken from the input;
// output stopped at the end; no colours for NO_COLOR.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "display/terminal_replies.h"
#include "display/terminal_sequences.h"
#include "frontend/terminal/terminal.h"
#include "pc/machine.h"
#include "support/memory_handles.h"
#include "terminal_model.h"

namespace {

using namespace std::chrono_literals;
using nl::display::TermCell;
using nl::display::TermColor;
using nl::frontend::ProgramDone;
using nl::frontend::TerminalFrontend;

class TerminalFrontendTest : public testing::Test {
 protected:
  void SetUp() override {
    winsize ws{};
    ws.ws_col = 100;
    ws.ws_row = 30;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    // The test reads the master with a timeout of its own.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    got_.clear();
    scanned_ = 0;
    done_ = std::make_unique<ProgramDone>();
    ASSERT_EQ(tcgetattr(slave_, &original_), 0);
    m_ = std::make_unique<nl::pc::Machine>(nl::pc::AdapterKind::kVga,
                                           std::make_unique<nl::pc::RealClock>(),
                                           std::make_unique<nl::pc::MemoryHandles>(true, true));
  }
  void TearDown() override {
    if (run_.joinable()) {
      done_->Set();
      // Still a terminal that reads and answers while the frontend ends.
      while (!finished_ && master_ >= 0) ReadUntil("");
      run_.join();
    }
    finished_ = false;
    frontend_.reset();
    if (master_ >= 0) close(master_);
  }

  // Bytes the frontend wrote to the terminal until `until` appears or 5 s pass.
  std::string ReadUntil(const std::string& until) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!until.empty() && got_.find(until) != std::string::npos) break;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) {
        if (until.empty()) break;
        continue;
      }
      char buf[4096];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got_.append(buf, static_cast<size_t>(n));
      AnswerStatusQueries();
    }
    return got_;
  }

  // As a terminal does: each status query is answered once everything before it was read.
  void AnswerStatusQueries() {
    for (size_t at; (at = got_.find("\x1b[5n", scanned_)) != std::string::npos;) {
      scanned_ = at + 4;
      if (answer_status_) Type("\x1b[0n");
    }
  }

  // Prepare, answering the start-up queries as a terminal does, then Run on its own thread.
  void Start(const std::string& replies = "\x1b[5;1R",
             nl::display::ColorMode colors = nl::display::ColorMode::k16) {
    frontend_ = std::make_unique<TerminalFrontend>(colors);
    frontend_->Adopt(slave_);
    std::thread answer([&] {
      ReadUntil("\x1b[6n");
      if (!replies.empty()) Type(replies);
    });
    frontend_->Prepare(*m_);
    answer.join();
    queries_ = got_;
    got_.clear();
    scanned_ = 0;
    done_ = std::make_unique<ProgramDone>();
    run_ = std::thread([&] {
      frontend_->Run(*m_, *done_);
      finished_ = true;
    });
  }

  // The size of what the terminal shows lit once it shows `expected`, or after 5 s.
  std::pair<int, int> PictureSize(std::pair<int, int> expected);

  // A 640x480 screen all in colour 15.
  void WhiteGraphicsScreen() {
    m_->adapter.SetMode(nl::pc::kBios640x480x16);
    std::vector<nl::pc::Point> all;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) all.push_back({x, y});
    m_->adapter.PutPixels(all, 15);
  }

  std::optional<nl::pc::KeyWord> NextKey() {
    m_->keyboard.WaitUntil(std::chrono::steady_clock::now() + 5s);
    return m_->keyboard.Pop();
  }

  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int master_ = -1, slave_ = -1;
  termios original_{};
  std::unique_ptr<nl::pc::Machine> m_;
  std::unique_ptr<TerminalFrontend> frontend_;
  std::unique_ptr<ProgramDone> done_;
  std::thread run_;
  std::string got_;
  std::string queries_;  // what the frontend asked at the start
  size_t scanned_ = 0;
  bool answer_status_ = true;
  std::atomic<bool> finished_{false};
};

// The bounding box of the cells a terminal shows lit after the bytes, columns and rows: those
// drawn with a background colour set, or with a character other than a blank.
std::pair<int, int> LitSize(const nl::test::TerminalModel& screen) {
  int top = screen.rows, bottom = -1, left = screen.columns, right = -1;
  for (int r = 0; r < screen.rows; ++r)
    for (int c = 0; c < screen.columns; ++c) {
      const TermCell& cell = screen.At(r, c);
      if (cell.bg == TermColor{} && cell.ch == U' ') continue;
      top = std::min(top, r);
      bottom = std::max(bottom, r);
      left = std::min(left, c);
      right = std::max(right, c);
    }
  return {right - left + 1, bottom - top + 1};
}

TEST_F(TerminalFrontendTest, KeysBecomeKeyWords) {
  Start();
  Type("\x1b[1;5D");
  EXPECT_EQ(NextKey(), (nl::pc::KeyWord{0x73, 0xE0}));
  Type("\x03");
  EXPECT_EQ(NextKey(), (nl::pc::KeyWord{0x2E, 0x03}));
  // A lone Esc becomes the key after its pause.
  Type("\x1b");
  EXPECT_EQ(NextKey(), (nl::pc::KeyWord{0x01, 0x1B}));
  // A character without a key of its own comes by its code in code page 437 (alpha, u with
  // diaeresis), or as "?" where the code page lacks it (o with stroke, which is also xterm's
  // eight-bit Alt+x sent in UTF-8); a lone byte with bit 7 that is no UTF-8 is xterm's eight-bit
  // Alt (Alt+x).
  Type("\xce\xb1");
  EXPECT_EQ(NextKey(), (nl::pc::KeyWord{0x00, 0xE0}));
  Type("\xc3\xbc");
  EXPECT_EQ(NextKey(), (nl::pc::KeyWord{0x00, 0x81}));
  Type("\xc3\xb8");
  EXPECT_EQ(NextKey(), (nl::pc::KeyWord{0x00, '?'}));
  Type("\xf8");
  EXPECT_EQ(NextKey(), (nl::pc::KeyWord{0x2D, 0x00}));
}

TEST_F(TerminalFrontendTest, RawWhileItRunsAndGivenBackAtTheEnd) {
  Start();
  termios now{};
  ASSERT_EQ(tcgetattr(slave_, &now), 0);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), 0u);
  done_->Set();
  run_.join();
  ASSERT_EQ(tcgetattr(slave_, &now), 0);
  EXPECT_EQ(now.c_lflag, original_.c_lflag);
  EXPECT_EQ(now.c_iflag, original_.c_iflag);
  EXPECT_EQ(now.c_oflag, original_.c_oflag);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(now.c_cc), sizeof now.c_cc),
            std::string(reinterpret_cast<const char*>(original_.c_cc), sizeof now.c_cc));
  // Cursor shown, colours and autowrap as the terminal's own.
  EXPECT_NE(ReadUntil("\x1b[?25h").find("\x1b[0m\x1b[?7h\x1b[?25h"), std::string::npos);
}

TEST_F(TerminalFrontendTest, AsFoundUntilTheFirstModeSet) {
  Start();
  EXPECT_EQ(ReadUntil(""), "") << "nothing is drawn before the program sets a mode";
  m_->adapter.SetMode(nl::pc::kBios640x480x16);
  m_->adapter.SetMode(nl::pc::kBiosText80x25);
  m_->adapter.WriteCell(0, 0, {'Q', 0x1F});
  const std::string drawn = ReadUntil("Q");
  EXPECT_NE(drawn.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(drawn.find("\x1b[97;44mQ"), std::string::npos);
  // The lines down to the cursor went into the scrollback first (the pty makes each LF CR LF).
  EXPECT_EQ(drawn.substr(0, 15), "\x1b[30H\r\n\r\n\r\n\r\n\r\n");
}

TEST_F(TerminalFrontendTest, HangUpAsksTheProgramToStop) {
  Start();
  close(master_);
  master_ = -1;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!m_->stop_requested() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(m_->stop_requested());
}

std::pair<int, int> TerminalFrontendTest::PictureSize(std::pair<int, int> expected) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  std::pair<int, int> size;
  do {
    ReadUntil("");
    nl::test::TerminalModel screen(100, 30);
    screen.Feed(got_);
    size = LitSize(screen);
  } while (size != expected && std::chrono::steady_clock::now() < deadline);
  return size;
}

TEST_F(TerminalFrontendTest, CellShapeFromTheTerminalsAnswerWhenTheWindowSizeHasNoPixels) {
  // The pty, as VTE's, reports no pixel size. A 4:3 picture on 100x30 cells is then 80x30 with the
  // 1:2 cell assumed, but 95x30 with the 8x19 cell of a text area of 800x570 pixels.
  struct {
    const char* name;
    std::string replies;
    std::pair<int, int> picture;
  } const cases[] = {
      {"no answer", "\x1b[5;1R", {80, 30}},
      {"text area", "\x1b[4;570;800t\x1b[5;1R", {95, 30}},
      {"cell size", "\x1b[6;19;8t\x1b[5;1R", {95, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Start(c.replies);
    WhiteGraphicsScreen();
    EXPECT_EQ(PictureSize(c.picture), c.picture);
  }
}

TEST_F(TerminalFrontendTest, ALateAnswerRedrawsTheGeometry) {
  // A slow link: the answer comes after the first frame was drawn.
  Start("");
  WhiteGraphicsScreen();
  ReadUntil("\x1b[?25l");
  Type("\x1b[4;570;800t\x1b[5;1R");
  EXPECT_EQ(PictureSize({95, 30}), std::make_pair(95, 30));
  // The answers are no keys.
  EXPECT_FALSE(m_->keyboard.Pop().has_value());
}

TEST_F(TerminalFrontendTest, NextFrameOnlyAfterTheTerminalReadTheLast) {
  // A terminal that answered the status query at the start, but not yet after this frame.
  Start();
  answer_status_ = false;
  m_->adapter.SetMode(nl::pc::kBios640x480x16);
  ReadUntil("\x1b[5n");
  const size_t first = got_.size();
  // The screen changes, but the terminal has not said it has read the frame.
  m_->adapter.PutPixels(std::vector<nl::pc::Point>{{10, 10}}, 14);
  ReadUntil("");
  std::this_thread::sleep_for(200ms);
  ReadUntil("");
  EXPECT_EQ(got_.size(), first) << "a frame was sent before the last was read";
  Type("\x1b[0n");
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (got_.size() == first && std::chrono::steady_clock::now() < deadline) ReadUntil("");
  EXPECT_GT(got_.size(), first);
  EXPECT_FALSE(m_->keyboard.Pop().has_value()) << "a status report taken as a key";
}

TEST_F(TerminalFrontendTest, ATerminalThatNeverAnswersTheStatusQueryStillGetsItsFrames) {
  // st answers the position query but never the status query; some terminals answer nothing.
  // Neither is asked for a status after a frame, and no frame waits for one.
  for (const std::string& replies : {std::string("\x1b[5;1R"), std::string()}) {
    SCOPED_TRACE(replies.empty() ? "answers nothing" : "answers the position only");
    answer_status_ = false;
    Start(replies);
    m_->adapter.SetMode(nl::pc::kBios640x480x16);
    m_->adapter.SetMode(nl::pc::kBiosText80x25);
    const auto start = std::chrono::steady_clock::now();
    // Characters that end no escape sequence.
    for (const char c : std::string("Q#%&")) {
      m_->adapter.WriteCell(0, 0, {static_cast<uint8_t>(c), 0x1F});
      EXPECT_NE(ReadUntil(std::string(1, c)).find(c), std::string::npos);
    }
    // Four frames in less than one wait for an answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(got_.find("\x1b[5n"), std::string::npos) << "a status query after a frame";
    // A new pty and machine for the next case: the frontend took the pty over.
    TearDown();
    SetUp();
  }
}

TEST_F(TerminalFrontendTest, FramesStayWithinWhatTheLinkTookAlsoAfterTheAnswersTimeOut) {
  // A terminal that answered the status query at the start and then reads nothing more of what
  // it is sent, as a link too slow for a whole picture: the first frame is a small one, and the
  // one after the wait for its answer ran out is no larger than the link can have taken by then.
  Start();
  answer_status_ = false;
  WhiteGraphicsScreen();
  ReadUntil("\x1b[5n");
  const size_t first = got_.size();
  EXPECT_LE(first, 1200u) << "the first frame before the link's speed is known";
  // A change that shows, so that a frame follows also when the first one held all of the white:
  // a block of colour 1, wider than a cell's area.
  std::vector<nl::pc::Point> block;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) block.push_back({x, y});
  m_->adapter.PutPixels(block, 1);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (got_.size() == first && std::chrono::steady_clock::now() < deadline) ReadUntil("");
  ASSERT_GT(got_.size(), first) << "no frame after the timeout";
  ReadUntil("\x1b[5n");
  // The link took at most the first frame in the 2 s waited: a quarter second of that, or the
  // least a frame may be (256 bytes), with its status query.
  EXPECT_LE(got_.size() - first, 300u);
}

TEST_F(TerminalFrontendTest, ATerminalThatStopsAnsweringGetsNoMoreFrames) {
  Start();
  m_->adapter.SetMode(nl::pc::kBios640x480x16);
  std::atomic<bool> drawing{true};
  std::thread program([&] {
    for (int i = 0; drawing; ++i) {
      m_->adapter.PutPixels(std::vector<nl::pc::Point>{{i % 640, (i / 640) % 480}},
                            static_cast<uint8_t>(1 + i % 15));
      std::this_thread::sleep_for(5ms);
    }
  });
  // Reads, and answers as the terminal does, for `d`.
  const auto read_for = [&](std::chrono::milliseconds d) {
    for (const auto end = std::chrono::steady_clock::now() + d;
         std::chrono::steady_clock::now() < end;) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got_.append(buf, static_cast<size_t>(n));
      AnswerStatusQueries();
    }
  };
  // Answered at once, frames need not wait for an answer each; but now and then one asks again.
  read_for(500ms);
  answer_status_ = false;
  read_for(1000ms);
  const size_t seen = got_.size();
  EXPECT_TRUE(std::string_view(got_).ends_with("\x1b[5n")) << "no query after the last frame";
  read_for(300ms);
  EXPECT_EQ(got_.size(), seen) << "frames went on without an answer";
  drawing = false;
  program.join();
}

TEST_F(TerminalFrontendTest, AHugeTerminalGetsThePictureInItsTopLeftPart) {
  // The largest size a window-size call can give: the picture is drawn on at most 2000x1000
  // cells, in bounded memory, and the program runs and takes keys as on any terminal.
  winsize ws{};
  ws.ws_col = 65535;
  ws.ws_row = 65535;
  ASSERT_EQ(ioctl(slave_, TIOCSWINSZ, &ws), 0);
  Start();
  m_->adapter.SetMode(nl::pc::kBios640x480x16);
  m_->adapter.SetMode(nl::pc::kBiosText80x25);
  m_->adapter.WriteCell(0, 0, {'Q', 0x1F});
  EXPECT_NE(ReadUntil("Q").find("Q"), std::string::npos);
  Type("a");
  EXPECT_EQ(NextKey(), (nl::pc::KeyWord{0x1E, 'a'}));
  ReadUntil("");
  // No cursor placed beyond the cells drawn.
  int most_row = 0, most_col = 0;
  for (size_t at = 0; (at = got_.find("\x1b[", at)) != std::string::npos; at += 2) {
    size_t end = at + 2;
    while (end < got_.size() && ((got_[end] >= '0' && got_[end] <= '9') || got_[end] == ';')) ++end;
    if (end >= got_.size() || got_[end] != 'H') continue;
    const std::vector<int> rc =
        nl::display::CsiParameters(got_.substr(at + 2, end - at - 2), 1, 1'000'000);
    most_row = std::max(most_row, rc[0]);
    if (rc.size() > 1) most_col = std::max(most_col, rc[1]);
  }
  EXPECT_LE(most_row, 1000);
  EXPECT_LE(most_col, 2000);
  done_->Set();
  run_.join();
  EXPECT_TRUE(finished_);
}

TEST_F(TerminalFrontendTest, RestoreIsWrittenWholeWhenOutputWasStopped) {
  Start();
  WhiteGraphicsScreen();
  ReadUntil("\x1b[5n");
  got_.clear();
  scanned_ = 0;
  ASSERT_EQ(tcflow(slave_, TCOOFF), 0);
  m_->adapter.SetMode(nl::pc::kBios640x480x16);  // a frame the terminal cannot take
  std::this_thread::sleep_for(100ms);
  done_->Set();
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(tcflow(slave_, TCOON), 0);
  run_.join();
  const std::string out = ReadUntil("\x1b[?25h");
  EXPECT_TRUE(std::string_view(out).ends_with("\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h")) << out.size();
  // Whatever came before it ended at a whole escape sequence.
  const std::string before = out.substr(0, out.rfind("\x18"));
  EXPECT_EQ(nl::display::SafeCut(before, before.size()), before.size());
}

// In a locale that is not UTF-8 the terminal gets ASCII only, and a byte it sends from A0h up is
// the Latin-1 character typed; the process's own locale stays as it was.
TEST_F(TerminalFrontendTest, ALocaleThatIsNotUtf8GetsAsciiAndItsKeysAreLatin1) {
  const char* lc_all = std::getenv("LC_ALL");
  const std::string saved = lc_all ? lc_all : "";
  const std::string ctype = setlocale(LC_CTYPE, nullptr);
  setenv("LC_ALL", "C", 1);
  Start();
  if (lc_all)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
  EXPECT_EQ(setlocale(LC_CTYPE, nullptr), ctype);
  m_->adapter.SetMode(nl::pc::kBiosText80x25);
  m_->adapter.WriteCell(0, 0, {0xC9, 0x1F});  // a double corner, as the menu's boxes have
  m_->adapter.WriteCell(0, 1, {0x81, 0x1F});  // u with diaeresis
  EXPECT_NE(ReadUntil("+u").find("+u"), std::string::npos);
  WhiteGraphicsScreen();
  ReadUntil("\x1b[107m");
  std::vector<nl::pc::Point> red;
  for (int y = 200; y < 280; ++y)
    for (int x = 280; x < 360; ++x) red.push_back({x, y});
  m_->adapter.PutPixels(red, 4);
  ReadUntil("\x1b[41m");
  EXPECT_NE(got_.find("\x1b[41m"), std::string::npos) << "a red pixel in a coloured blank";
  for (char c : got_) ASSERT_LE(static_cast<uint8_t>(c), 127) << "a byte above ASCII";
  Type("\xfc");
  EXPECT_EQ(NextKey(), (nl::pc::KeyWord{0x00, 0x81}));
  Type("\x81");  // a C1 code: xterm's eight-bit Ctrl+Alt+A
  EXPECT_EQ(NextKey(), (nl::pc::KeyWord{0x1E, 0x00}));
}

TEST_F(TerminalFrontendTest, NoColorGivesNoColourCodes) {
  setenv("NO_COLOR", "1", 1);
  Start("\x1b[5;1R", nl::display::ColorMode::kAuto);
  unsetenv("NO_COLOR");
  m_->adapter.SetMode(nl::pc::kBios640x480x16);
  m_->adapter.SetMode(nl::pc::kBiosText80x25);
  // A title bar: white on blue, then grey on black.
  m_->adapter.WriteCell(0, 0, {'T', 0x1F});
  m_->adapter.WriteCell(1, 0, {'m', 0x07});
  // Every SGR sequence ends in "m": wait for the end of the reverse video, not the first "m".
  std::string text = ReadUntil("\x1b[27m");
  EXPECT_NE(text.find("\x1b[7mT"), std::string::npos) << "the title bar in reverse video";
  EXPECT_NE(text.find("\x1b[27m"), std::string::npos);
  WhiteGraphicsScreen();
  m_->adapter.PutPixels(std::vector<nl::pc::Point>{{0, 0}}, 1);
  const std::string picture = ReadUntil("\u2588");
  EXPECT_NE(picture.find("\u2588"), std::string::npos) << "white drawn as a full shade";
  // Every SGR sequence only resets or sets reverse video.
  for (size_t at = 0; (at = got_.find("\x1b[", at)) != std::string::npos; at += 2) {
    size_t end = at + 2;
    while (end < got_.size() && !(got_[end] >= 0x40 && got_[end] <= 0x7E)) ++end;
    if (end >= got_.size() || got_[end] != 'm') continue;
    const std::string params = got_.substr(at + 2, end - at - 2);
    EXPECT_TRUE(params == "0" || params == "7" || params == "27" || params.empty()) << params;
  }
}

// Sets an environment variable (null: unsets it) for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* was = std::getenv(name);
    if (was) was_ = was;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { was_ ? setenv(name_, was_->c_str(), 1) : unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> was_;
};

TEST_F(TerminalFrontendTest, TheColourDepthIsAskedWhereTheEnvironmentTellsTooLittle) {
  // The white of a picture as each depth writes it.
  const std::string kTrue = "2;255;255;255", k256 = "5;231", k16 = "107m";
  const std::string readback(nl::display::kColorReadbackQuery);
  struct Case {
    const char *name, *term, *colorterm;
    nl::display::ColorMode mode;
    std::string answers;  // typed before the position report
    bool asked;
    std::string want;
    std::string late = {};  // typed once the frontend runs
  };
  const Case cases[] = {
      {"plain xterm keeps the 24-bit colour", "xterm", nullptr, nl::display::ColorMode::kAuto,
       "\x1bP1$r0;48:2::1:2:3m\x1b\\", true, kTrue},
      {"kitty over ssh", "xterm-kitty", nullptr, nl::display::ColorMode::kAuto,
       "\x1bP1$r48:2:1:2:3m\x1b\\\x1bP1+r636F6C6F7273=323536\x1b\\\x1bP0+r524742\x1b\\", true,
       kTrue},
      {"mlterm takes the nearest of 256", "mlterm", nullptr, nl::display::ColorMode::kAuto,
       "\x1bP1$r0;48;5;16m\x1b\\\x1bP1+r636F6C6F7273=323536\x1b\\", true, k256},
      {"VTE knows no read back: TERM decides", "xterm-256color", nullptr,
       nl::display::ColorMode::kAuto, "\x1bP0$r\x1b\\", true, k256},
      {"no answer but the position", "xterm", nullptr, nl::display::ColorMode::kAuto, "", true,
       k16},
      {"an answer after the start", "xterm", nullptr, nl::display::ColorMode::kAuto, "", true,
       kTrue, "\x1bP1$r0;48:2::1:2:3m\x1b\\"},
      {"--colors forces", "xterm", nullptr, nl::display::ColorMode::k16,
       "\x1bP1$r0;48:2::1:2:3m\x1b\\", false, k16},
      {"COLORTERM says all", "xterm", "truecolor", nl::display::ColorMode::kAuto, "", false, kTrue},
      {"tmux answers for itself", "tmux-256color", nullptr, nl::display::ColorMode::kAuto,
       "\x1bP1$r0;48:2::1:2:3m\x1b\\", false, k256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      ScopedEnv term("TERM", c.term), colorterm("COLORTERM", c.colorterm),
          no_color("NO_COLOR", nullptr);
      Start(c.answers + "\x1b[5;1R", c.mode);
    }
    EXPECT_EQ(queries_.find(readback) != std::string::npos, c.asked) << queries_;
    if (c.asked) {
      // Before the position query, whose answer ends the wait at the start.
      EXPECT_LT(queries_.find(readback), queries_.find(nl::display::kPositionQuery));
    }
    if (!c.late.empty()) {
      m_->adapter.SetMode(nl::pc::kBios640x480x16);
      ReadUntil("\x1b[2J");
      Type(c.late);
    }
    WhiteGraphicsScreen();
    const std::string frames = ReadUntil(c.want);
    EXPECT_NE(frames.find(c.want), std::string::npos);
    for (const std::string& other : {kTrue, k256, k16}) {
      if (other != c.want) {
        EXPECT_EQ(frames.find(other), std::string::npos) << other;
      }
    }
    EXPECT_FALSE(m_->keyboard.Pop().has_value()) << "an answer taken as a key";
    TearDown();
    SetUp();
  }
}

TEST(TerminalAnswers, TakenFromAmongTheKeys) {
  struct Case {
    const char* name;
    std::string in;
    bool position_awaited = false;
    std::string keys = {};
    int status = 0, area_w = 0, area_h = 0, cell_w = 0, cell_h = 0;
    bool position = false;
    int row = 0, col = 0, sync_mode = -1;
    std::string held = {};  // the cut-off answer left at the end; empty: none
    int colors = 0;
  };
  const Case cases[] = {
      {.name = "status report between keys", .in = "a\x1b[0nb", .keys = "ab", .status = 1},
      {.name = "text area", .in = "\x1b[4;570;800t", .area_w = 800, .area_h = 570},
      {.name = "cell", .in = "\x1b[6;19;8t", .cell_w = 8, .cell_h = 19},
      {.name = "position awaited",
       .in = "\x1b[5;1R",
       .position_awaited = true,
       .position = true,
       .row = 5,
       .col = 1},
      {.name = "position not awaited is a key", .in = "\x1b[1;2R", .keys = "\x1b[1;2R"},
      {.name = "a key that looks alike", .in = "\x1b[15~", .keys = "\x1b[15~"},
      {.name = "cut off", .in = "x\x1b[4;57", .keys = "x\x1b[4;57", .held = "\x1b[4;57"},
      {.name = "synchronized update and position among keys",
       .in = "a\x1b[?2026;2$yb\x1b[12;40Rc",
       .position_awaited = true,
       .keys = "abc",
       .position = true,
       .row = 12,
       .col = 40,
       .sync_mode = 2},
      {.name = "a cursor key is no answer", .in = "\x1b[A", .keys = "\x1b[A"},
      // A number left out is 0, which the frontend takes as no size.
      {.name = "height left out", .in = "\x1b[4;;80t", .area_w = 80},
      {.name = "row left out",
       .in = "\x1b[;7R",
       .position_awaited = true,
       .position = true,
       .col = 7},
      {.name = "mode state left out", .in = "\x1b[?2026;$y", .sync_mode = 0},
      {.name = "status without a number is a key", .in = "\x1b[n", .keys = "\x1b[n"},
      // More than six significant digits are cut; leading zeros do not count.
      {.name = "overlong size", .in = "\x1b[6;123456789;0008t", .cell_w = 8, .cell_h = 123456},
      // Sub-parameters are no part of any answer of ours: the bytes stay keys.
      {.name = "sub-parameter", .in = "\x1b[6;19:2;8t", .keys = "\x1b[6;19:2;8t"},
      // The colour read back: kept as set (xterm, kitty, with ';'), or the palette's nearest
      // (mlterm); a terminal that knows no such request says so (VTE).
      {.name = "24-bit read back with an empty colour space",
       .in = "a\x1bP1$r0;48:2::1:2:3m\x1b\\b",
       .keys = "ab",
       .colors = 1 << 24},
      {.name = "24-bit read back", .in = "\x1bP1$r48:2:1:2:3m\x1b\\", .colors = 1 << 24},
      {.name = "24-bit read back with a colour space",
       .in = "\x1bP1$r0;48:2:0:1:2:3m\x1b\\",
       .colors = 1 << 24},
      {.name = "24-bit read back in ';'", .in = "\x1bP1$r48;2;1;2;3m\x1b\\", .colors = 1 << 24},
      {.name = "read back as an index", .in = "\x1bP1$r0;48;5;16m\x1b\\", .colors = 256},
      {.name = "read back another colour", .in = "\x1bP1$r0;48:2::1:2:4m\x1b\\"},
      {.name = "read back nothing", .in = "\x1bP1$r0m\x1b\\"},
      {.name = "request not known", .in = "\x1bP0$r\x1b\\"},
      // XTGETTCAP: "colors" 256 (kitty, mlterm), RGB known or not, several in one answer.
      {.name = "capability colors", .in = "\x1bP1+r636F6C6F7273=323536\x1b\\", .colors = 256},
      {.name = "capability colors in lower-case hex",
       .in = "\x1bP1+r636f6c6f7273=3136373737323136\x1b\\",
       .colors = 1 << 24},
      {.name = "capability RGB", .in = "\x1bP1+r524742=382F382F38\x1b\\", .colors = 1 << 24},
      {.name = "capabilities not known", .in = "\x1bP0+r524742\x1b\\"},
      {.name = "two capabilities", .in = "\x1bP1+r5463;636F6C6F7273=3838\x1b\\", .colors = 1 << 24},
      {.name = "capability with a value that is no hex", .in = "\x1bP1+r636F6C6F7273=3G\x1b\\"},
      // Only the forms asked for are answers: Alt+Shift+P and what follows stay keys.
      {.name = "Alt+Shift+P before a string terminator",
       .in = "\x1bPq\x1b\\",
       .keys = "\x1bPq\x1b\\"},
      {.name = "answer cut off",
       .in = "x\x1bP1$r0;48",
       .keys = "x\x1bP1$r0;48",
       .held = "\x1bP1$r0;48"},
      {.name = "Alt+Shift+P at the end is held", .in = "\x1bP", .keys = "\x1bP", .held = "\x1bP"},
      {.name = "a long paste after Alt+Shift+P",
       .in = "\x1bP" + std::string(200, 'a'),
       .keys = "\x1bP" + std::string(200, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.in;
    nl::display::TerminalAnswers a;
    const size_t held = nl::display::TakeAnswers(bytes, c.position_awaited, a);
    EXPECT_EQ(bytes, c.keys);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.area_width, c.area_w);
    EXPECT_EQ(a.area_height, c.area_h);
    EXPECT_EQ(a.cell_width, c.cell_w);
    EXPECT_EQ(a.cell_height, c.cell_h);
    EXPECT_EQ(a.position, c.position);
    EXPECT_EQ(a.row, c.row);
    EXPECT_EQ(a.col, c.col);
    EXPECT_EQ(a.sync_mode, c.sync_mode);
    EXPECT_EQ(a.colors, c.colors);
    EXPECT_EQ(held != std::string::npos, !c.held.empty());
    if (held != std::string::npos) {
      EXPECT_EQ(bytes.substr(held), c.held);
    }
  }
}

TEST(TerminalAnswers, SafeCutNeverSplitsASequence) {
  const std::string s =
      "ab\x1b[38;5;12mc\xe2\x96\x80"
      "d";
  // Every place inside the escape sequence or the three bytes of the half block moves to its end.
  const size_t want[] = {0, 1, 2, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 16, 16, 16};
  for (size_t pos = 0; pos < std::size(want); ++pos)
    EXPECT_EQ(nl::display::SafeCut(s, pos), want[pos]) << pos;
}

}  // namespace
