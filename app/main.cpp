// zolmek's entry: the command line picks the mode. Without options it is
// the console program.
#include <cstdio>
#include <string>

#include "app/application.h"
#include "app/autostart.h"
#include "app/doctor.h"
#include "app/keymap_choice.h"
#include "app/monitor.h"
#include "app/options.h"
#include "app/service.h"
#include "app/sound_choice.h"
#include "base/console.h"
#include "base/log.h"

// zolmek --check-keymap [FILE]: every fault of the map, or the layout it
// gives. No remote needed.
static int CheckKeymap(const Options& options) {
  const KeymapLoad load = LoadKeymapOfOptions(options);
  for (const std::string& error : load.errors) {
    std::fprintf(stderr, "%s\n", error.c_str());
  }
  if (!load.errors.empty()) return kConfigExitStatus;
  std::string heading = load.file;  // a named file is there, or a fault
  if (heading.empty()) {
    heading = "no key map found (looked for " + DefaultKeymapPlaces() +
              "); the built-in keys";
  }
  std::printf("%s:\n\n%s", heading.c_str(),
              RenderKeymap(load.map, KeypadKeymapLayout()).c_str());
  return 0;
}

int main(int argc, char** argv, char** envp) {
  static Options options;  // the key sound's and key map's file names
  const std::string fault = ParseOptions(argc, argv, options);
  if (!fault.empty()) {
    // The service's lines are its log's (under systemd, errors the journal
    // files as such), and the last says it did not start.
    if (AsksForTheService(argc, argv)) {
      OpenLog();
      LogLine(LogLevel::kError, "%s", fault.c_str());
      LogLine(LogLevel::kError,
              "not started: the command line is wrong (zolmek --help shows "
              "the usage)");
    } else {
      std::fprintf(stderr, "zolmek: %s\n%s", fault.c_str(), kUsageLine);
    }
    return kUsageExitStatus;
  }
  switch (options.mode) {
    case Options::Mode::kHelp:
      std::printf("%s\n%s", kUsageLine, kHelpText);
      return 0;
    case Options::Mode::kVersion:
      std::printf("zolmek %s\n", ZOLMEK_VERSION);
      return 0;
    case Options::Mode::kCheckKeymap:
      return CheckKeymap(options);
    case Options::Mode::kAutostart:
      return SetAutostart(options.autostart_on);
    case Options::Mode::kLayer:
      return AskForLayer(options.layer.c_str());
    case Options::Mode::kDoctor:
      return PrintDoctor(GatherDoctorFacts(options));
    default:
      break;
  }

  // The service's every line is a log line, the first fault included.
  const bool service = options.mode == Options::Mode::kService;
  if (service) OpenLog();
  // Before the remote is touched: a wrong map ends the run here.
  std::string keymap;
  if (!UseKeymapOfOptions(options, service, keymap)) return kConfigExitStatus;
  int status = 0;
  if (service) {
    OpenServiceSignals();
    const ServiceFiles files = {
        options.keymap.empty() ? nullptr : options.keymap.c_str(),
        ChooseKeySound(options, /*service=*/true), keymap};
    status = RunService(files);
  } else {
    OpenConsole();
    UsePacedScan(options.paced_scan);
    if (options.mode == Options::Mode::kMonitor) {
      status = RunMonitor();
    } else {
      ChooseKeySound(options, /*service=*/false);
      status = RunApplication(argc, argv, envp);
    }
    RestoreConsole();
  }
  return status;
}
