// The whole program in-process against the emulated remote: what it sends,
// prints and shows, and how it ends.
#include "app/application.h"
#include "app/keymap_choice.h"
#include "app/monitor_view.h"
#include "app/options.h"
#include "app/quit_policy.h"
#include "app/service.h"
#include "app/sound_choice.h"
#include "base/log.h"
#include "base/quit.h"
#include "host/keymap.h"
#include "tests/program_fixture.h"

class QuitPolicyTest : public ProgramTest {};

// The quit rule from the state it reads: each way out, and what is none.
// It remembers: asked again without the console, it says the same.
TEST_F(QuitPolicyTest, EachWayOutAndNothingElseEndsTheRun) {
  struct Case {
    const char* what;
    bool stop, lost;
    uint8_t button_byte_1, button_byte_2;
    int key;
    bool look, quit;
  } cases[] = {
      {"nothing", false, false, 0x00, 0x00, kNoKey, true, false},
      {"Home: byte 2, bit 7", false, false, 0x00, 0x80, kNoKey, false, true},
      {"the rest of byte 2", false, false, 0x00, 0x7F, kNoKey, false, false},
      {"bit 7 of byte 1", false, false, 0x80, 0x00, kNoKey, false, false},
      {"a stop signal", true, false, 0x00, 0x00, kNoKey, false, true},
      {"the remote gone", false, true, 0x00, 0x00, kNoKey, false, true},
      {"Escape", false, false, 0x00, 0x00, kEscapeKey, true, true},
      {"Escape, not looked at", false, false, 0x00, 0x00, kEscapeKey, false,
       false},
      {"another key", false, false, 0x00, 0x00, 'a', true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    stop_requested = c.stop;
    remote_lost = c.lost;
    remote_state.button_byte_1 = c.button_byte_1;
    remote_state.button_byte_2 = c.button_byte_2;
    fake::console = fake::ConsoleKeys({c.key});
    EXPECT_EQ(c.look ? QuitRequestedLookingAtConsole()
                     : QuitRequestedWithoutConsole(),
              c.quit);
    EXPECT_EQ(QuitRequestedWithoutConsole(), c.quit);
  }
}

// A run ended at once (base/stop.h) still quiets the remote, in reports of
// its own: the shared buffer, which the stuck main thread may be writing
// from, is left alone.
TEST_F(QuitPolicyTest, EndAtOnceQuietsTheRemoteApart) {
  OpenRemote();
  InstallQuitPolicy();
  OutputReportBuffer[0] = 0xAB;
  quiet_ending_at_once.load()();
  EXPECT_EQ(Log(), QuietingReports());
  EXPECT_EQ(OutputReportBuffer[0], 0xAB);
}

class ApplicationTest : public ProgramTest {
 protected:
  struct Run {
    int status;
    std::string out;
    std::string err;
  };
  Run Start(const std::string& scenario) {
    EXPECT_EQ(zolmek_emulator::LoadScenarioText(scenario), "");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = [] {
      Deadline deadline("RunApplication to return");
      return RunApplication(0, nullptr, nullptr);
    }();
    return {status, testing::internal::GetCapturedStdout(),
            testing::internal::GetCapturedStderr()};
  }
  static bool Shown(const std::string& text) {
    return std::count(fake::events.begin(), fake::events.end(),
                      "box " + text) == 1;
  }
};

TEST_F(ApplicationTest, ShortRunSendsExactlyTheseReports) {
  // Nothing at detection's look and the first pass's; Escape at the second.
  fake::console = fake::ConsoleKeys({kNoKey, kNoKey, kEscapeKey});
  const Run run = Start("");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(kBannerAndUsage) + "\n");
  std::vector<std::string> expected = {"12 00 31", "12 00 30", "11 F0",
                                       RegisterWrite("06 01 00 FF")};
  for (const char* pattern : {"EE", "FC", "FA", "F6", "EE"}) {
    const std::string write =
        RegisterWrite(std::string("02 01 ") + pattern + " 00");
    expected.insert(expected.end(), {write, write, "17 04 E8 00 00 00 02"});
  }
  const std::vector<std::string> quieting = QuietingReports();
  expected.insert(expected.end(), quieting.begin(), quieting.end());
  EXPECT_EQ(Log(), expected);
  EXPECT_EQ(remote_handle, -1);  // closed
}

TEST_F(ApplicationTest, WiiRemotePlusIsFoundToo) {
  fake::console = fake::ConsoleKeys({kNoKey, kNoKey, kEscapeKey});
  const Run run = Start("plus");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(kBannerAndUsage) + "\n");
}

// Ctrl+C before the probe's window ends: nothing printed, and the remote
// goes back to reporting buttons only.
TEST_F(ApplicationTest, StopDuringTheProbeRestoresTheReportMode) {
  stop_requested = true;
  const Run run = Start("");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Log(), (std::vector<std::string>{"12 00 31", "12 00 30"}));
}

TEST_F(ApplicationTest, NoRemoteShowsOneBoxPrintsNothingAndFails) {
  const Run run = Start("no-remote");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(Shown("Wii-Remote not found."));
  EXPECT_TRUE(Log().empty());
}

TEST_F(ApplicationTest, SilentRemoteShowsOneBoxAndNoBanner) {
  const Run run = Start("silent");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(Shown("Wii-Remote cannot open."));
  EXPECT_EQ(Log(), (std::vector<std::string>{"12 00 31"}));
}

TEST_F(ApplicationTest, MissingKeypadPrintsDotsShowsBoxAndQuiets) {
  const Run run = Start("keypad absent");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            std::string(kBannerAndUsage) + std::string(79, '.') + "\n");
  EXPECT_TRUE(Shown("Zolmek is not found."));
  EXPECT_TRUE(EndsWithQuieting(Log()));
}

TEST_F(ApplicationTest, KeyPressIsEchoedTypedAndSounded) {
  fake::console = fake::ConsoleKeys({kNoKey, kNoKey, kNoKey, kEscapeKey});
  const Run run = Start("press 5 2");
  EXPECT_EQ(run.out, std::string(kBannerAndUsage) + "\npress (5)\n");
  const std::vector<std::string> tail(fake::events.end() - 4,
                                      fake::events.end() - 1);
  EXPECT_EQ(tail, (std::vector<std::string>{"key down 0x35", "key up 0x35",
                                            "sound"}));
}

// A remote that stops answering must not hold the program: each of the
// ways out still ends the scan, and the remote is still quieted.
TEST_F(ApplicationTest, ScanEndsWhenTheRemoteStopsAnswering) {
  struct Case {
    const char* name;
    const char* scenario;
    std::function<int()> console;
  } cases[] = {
      {"escape", "lost 3-100000",
       fake::ConsoleKeys({kNoKey, kNoKey, kNoKey, kEscapeKey})},
      {"home", "lost 3-100000\nhome 2\nend 4", nullptr},
      {"signal", "lost 3-100000",
       [] {
         stop_requested = true;  // as the signal watcher does
         return kNoKey;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake::console = c.console;
    const Run run = Start(c.scenario);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(EndsWithQuieting(Log()));
    TearDown();
  }
}

TEST_F(ApplicationTest, RemoteGoneDuringScanEndsItWithAMessage) {
  const Run run = Start("disconnect 4");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "Wii-Remote connection lost.\n");
  EXPECT_FALSE(Shown("Zolmek is not found."));
  EXPECT_EQ(remote_handle, -1);
}

TEST_F(ApplicationTest, MissingSoundFileChangesNothingElse) {
  // The tests run where there is no test1.wav: the player gets nothing,
  // yet each key still asks for the sound.
  fake::console = fake::ConsoleKeys({kNoKey, kNoKey, kEscapeKey});
  Start("press 1 1");
  EXPECT_EQ(fake::events.front(), "player 0");
  EXPECT_EQ(std::count(fake::events.begin(), fake::events.end(), "sound"), 1);
}

// The command line: each option and what it sets, and what is refused.
TEST(OptionsTest, EachOptionAndEachMistake) {
  using Mode = Options::Mode;
  struct Case {
    std::vector<const char*> args;
    const char* fault;  // "" when the line is good
    Mode mode = Mode::kConsole;
    const char* sound = "";
    const char* keymap = "";
  } cases[] = {
      {{}, "", Mode::kConsole, "", ""},
      {{"--service", "--sound", "x.wav"}, "", Mode::kService, "x.wav", ""},
      {{"--check-keymap"}, "", Mode::kCheckKeymap, "", ""},
      {{"--check-keymap", "m.conf"}, "", Mode::kCheckKeymap, "", "m.conf"},
      {{"--monitor", "--keymap", "m"}, "", Mode::kMonitor, "", "m"},
      {{"--autostart", "maybe"}, "--autostart takes 'on' or 'off'"},
      {{"--service", "--monitor"},
       "--monitor cannot be combined with another mode"},
      {{"--sound"}, "--sound needs a file"},
      {{"--sound", "a", "--no-sound"},
       "--sound and --no-sound cannot be combined"},
      {{"foo"}, "unexpected argument 'foo'"},
      {{"-x"}, "unknown option '-x'"},
      // A value that looks like an option, and choices that do not fit.
      {{"--sound", "--service"},
       "--sound needs a file, not '--service' (a file whose name begins with "
       "'-' is given as ./--service)"},
      {{"--check-keymap", "-x.conf"},
       "unknown option '-x.conf' (a file whose name begins with '-' is "
       "given as ./-x.conf)"},
      {{"--check-keymap", "./-x"}, "", Mode::kCheckKeymap, "", "./-x"},
      {{"--check-keymap", "--keymap", "b"}, "", Mode::kCheckKeymap, "", "b"},
      {{"--check-keymap", "a", "--keymap", "b"},
       "--check-keymap FILE and --keymap FILE name two key maps; give one"},
      {{"--keymap", "a", "--keymap", "a"}, "--keymap given twice"},
      {{"--monitor", "--sound", "x"},
       "--sound does not go with --monitor (it plays nothing)"},
      {{"--no-sound", "--check-keymap"},
       "--no-sound does not go with --check-keymap (it plays nothing)"},
      {{"--autostart", "on", "--keymap", "m"},
       "--keymap does not go with --autostart (the service started at logon "
       "takes no options)"},
      {{"--monitor", "--paced-scan"}, "", Mode::kMonitor, "", ""},
      {{"--service", "--paced-scan"},
       "--paced-scan does not go with --service (it always scans so)"},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv = {const_cast<char*>("zolmek")};
    for (const char* arg : c.args) argv.push_back(const_cast<char*>(arg));
    SCOPED_TRACE(testing::PrintToString(c.args));
    Options options;
    EXPECT_EQ(ParseOptions(static_cast<int>(argv.size()), argv.data(), options),
              c.fault);
    if (c.fault[0] != '\0') continue;
    EXPECT_EQ(options.mode, c.mode);
    EXPECT_EQ(options.sound, c.sound);
    EXPECT_EQ(options.keymap, c.keymap);
  }
}

// Under systemd a line starts with its priority, elsewhere with the name.
TEST(LogTest, LinesCarryTheJournalsPriorityOrTheName) {
  EXPECT_STREQ(LogLinePrefix(LogLevel::kError, true), "<3>");
  EXPECT_STREQ(LogLinePrefix(LogLevel::kWarning, true), "<4>");
  EXPECT_STREQ(LogLinePrefix(LogLevel::kInfo, true), "<6>");
  EXPECT_STREQ(LogLinePrefix(LogLevel::kWarning, false), "zolmek: ");
}

// The monitor's live view: the layers on in its title, what they give each
// position, and a closed switch in reverse video.
TEST(MonitorViewTest, DrawsTheActiveLayersKeysAndLitSwitches) {
  Keymap map;
  std::vector<std::string> errors;
  ASSERT_TRUE(ParseKeymap("[keys]\nr3c0 = layer(nav)\n[nav]\n8 = up\n", "m",
                          KeypadKeymapLayout(), map, errors));
  KeypadView view;
  view.closed[16] = true;  // 5
  std::string drawn = DrawKeypadView(map, KeypadKeymapLayout(), view);
  EXPECT_EQ(drawn.substr(0, drawn.find('\n')), "layers: keys\x1b[K");
  EXPECT_NE(drawn.find("|\x1b[7m5 5       \x1b[0m|"), std::string::npos);
  EXPECT_NE(drawn.find("|8 8       |"), std::string::npos);
  view.active_layers = {1};
  drawn = DrawKeypadView(map, KeypadKeymapLayout(), view);
  EXPECT_EQ(drawn.substr(0, drawn.find('\n')), "layers: keys + nav\x1b[K");
  EXPECT_NE(drawn.find("|8 up      |"), std::string::npos);
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\n'),
            KeypadViewLines(KeypadKeymapLayout()));
}

// The service in-process: its whole log and the keys it types. A run stops
// once its log has said the row's lines, or at the first line that differs,
// so a service gone astray fails at once. Left out: "waiting for a remote"
// (whether a returning remote is found gone or back is up to timing) and
// whether the control channel opened (up to the session the test runs in).
class ServiceTest : public ProgramTest {
 protected:
  void TearDown() override {
    UseKeymap({});
    SetKeySoundFile(kKeySoundFile);
    ProgramTest::TearDown();
  }
};

struct ServiceCase {
  const char* what;
  std::string scenario;
  std::vector<std::string> status;  // each connection's lines between the
                                    // keypad found and the remote gone
  std::string keys = "";            // the keys that went down, in order
  std::string keymap = "";
};

// Each position pressed in turn (three at a time, each held six passes:
// longer than the scan lets a switch settle), a key map giving each its
// own key, and Home, which the service leaves alone: the whole log is
// fixed, so no key, legend or position can be in it, in any form.
ServiceCase EveryPositionItsOwnKey() {
  ServiceCase c = {"every position its own key and Home, none logged",
                   "home 1\ndisconnect 230",  // the last key: by read 190
                   {"<6>battery 80 %"},
                   "",
                   "[keys]\n"};
  const char* const names[] = {
      "f13", "f14", "f15", "f16", "f17", "f18", "f19",    "f20",
      "f21", "f22", "f23", "f24", "kp0", "kp1", "kp2",    "kp3",
      "kp4", "kp5", "kp6", "kp7", "kp8", "kp9", "pageup", "pagedown"};
  for (int position = 1; position <= 24; ++position) {
    const std::string where = "r" + std::to_string((position - 1) / 6) + "c" +
                              std::to_string((position - 1) % 6);
    c.keymap += where + " = " + names[position - 1] + "\n";
    c.scenario += "\npress " + where + " " + std::to_string(2 * position) +
                  "\nrelease " + where + " " + std::to_string(2 * position + 6);
    const KeyName* key = FindKeyName(names[position - 1]);
    char code[24];
    std::snprintf(code, sizeof code, "0x%02X%s ", key->virtual_key,
                  key->extended ? " extended" : "");
    c.keys += code;
  }
  return c;
}

TEST_F(ServiceTest, LogsEachEventButNoKeyAndTypesEachKeyOnce) {
  const std::string low = "<4>the remote's battery is low (9 %)";
  const ServiceCase cases[] = {
      EveryPositionItsOwnKey(),
      // Two connections. The status asked at each, and sent unasked at pass
      // 3. The key held as the remote went away, and at once after.
      {"below 10 %: warned once a connection, no key down at its start",
       "battery 9\nstatus 3\npress 5 1\ndisconnect 30\nreconnect 50\n"
       "disconnect 30",
       {"<6>battery 9 %", low, "<6>battery 9 %"},
       "0x35 0x35 "},
      {"10 %: no warning", "battery 10\ndisconnect 3", {"<6>battery 10 %"}},
  };
  for (const ServiceCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    std::vector<std::string> expected = {
        "<6>started; key sound: none; key map: map"};
    const bool twice = c.scenario.find("reconnect") != std::string::npos;
    for (int connection = 0; connection <= twice; ++connection) {
      expected.insert(
          expected.end(),
          {"<6>remote 057E:0306 connected at emulator", "<6>keypad found"});
      expected.insert(expected.end(), c.status.begin(), c.status.end());
      expected.push_back("<4>the remote is gone");
    }
    ASSERT_EQ(zolmek_emulator::LoadScenarioText(c.scenario), "");
    Keymap map;
    std::vector<std::string> errors;
    ASSERT_TRUE(ParseKeymap(c.keymap, "map", KeypadKeymapLayout(), map, errors))
        << testing::PrintToString(errors);
    UseKeymap(std::move(map));
    SetKeySoundFile(nullptr);  // whatever the working folder holds
    std::vector<std::string> log;
    fake::after_log_line = [&] {
      const std::string line = fake::events.back().substr(4);
      if (stop_requested || line == "<6>waiting for a remote" ||
          line.rfind("<4>no control channel", 0) == 0) {
        return;
      }
      log.push_back(line);
      stop_requested =
          log.size() == expected.size() || line != expected[log.size() - 1];
    };
    {
      Deadline deadline("the service to log its lines");
      RunService({nullptr, "none", "map"});
    }
    EXPECT_EQ(log, expected);
    std::string keys;
    for (const std::string& event : fake::events) {
      if (event.rfind("key down ", 0) == 0) keys += event.substr(9) + " ";
    }
    EXPECT_EQ(keys, c.keys);
    // After each status request the report mode again, before the
    // connection ends: till then the remote sends no button reports.
    const std::vector<std::string> reports = Log();
    for (auto at = reports.begin();
         (at = std::find(at, reports.end(), "15 00")) != reports.end(); ++at) {
      const auto end = std::find(at, reports.end(), "12 00 31");
      EXPECT_NE(std::find(at, end, "12 00 30"), end) << at - reports.begin();
    }
    TearDown();
  }
}
