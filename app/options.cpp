/*
 * Parses zolmek's command line into Options in one pass, then checks the whole combination. Mode
 * options go through the set_mode lambda, which lets a mode repeat but refuses a second, different
 * one; options that take a value consume the next argument themselves by advancing the index. The
 * first fault ends parsing and is returned as text, "" meaning `options` is set. Misfit then
 * rejects choices that do not fit the final mode. AsksForTheService scans argv on its own, whether
 * parsing succeeds or not.
 */
#include "app/options.h"

#include <cstring>

const char kUsageLine[] =
    "usage: zolmek [--service | --monitor | --check-keymap [FILE]] "
    "[--keymap FILE] [--sound FILE | --no-sound] [--paced-scan]\n"
    "       zolmek --doctor [--keymap FILE] [--sound FILE | --no-sound]\n"
    "       zolmek --layer NAME | --autostart on|off | --help | --version\n";

const char kHelpText[] =
    "zolmek: a numeric keypad on a Wii Remote's extension port as a "
    "keyboard.\n"
    "\n"
    "Without options it runs in this console until Escape, Ctrl+C or the\n"
    "remote's Home button, printing each key pressed.\n"
    "\n"
    "  --service            run without a terminal until stopped: wait for\n"
    "                       the remote, come back after it drops, log events\n"
    "                       (never keys) on stderr; SIGHUP reloads the key\n"
    "                       sound and the key map\n"
    "  --monitor            print each key's position, legend and mapped key\n"
    "                       as it goes down and up; types and plays nothing\n"
    "  --check-keymap [FILE]  check a key map and print the layout it gives\n"
    "  --layer NAME         make NAME the running service's one layer on\n"
    "                       (keys: none), e.g. from a script that follows\n"
    "                       the focused window\n"
    "  --doctor             check each step from pairing the remote to a\n"
    "                       typed key, one line each with what to do;\n"
    "                       changes nothing; exit status 1 when a step\n"
    "                       stands in the way\n"
    "  --keymap FILE        the key map to use (default:"
#if defined(_WIN32)
    " %APPDATA%\\zolmek\\keymap.conf"
#else
    "\n"
    "                       $XDG_CONFIG_HOME/zolmek/keymap.conf, or\n"
    "                       ~/.config/zolmek/keymap.conf when that is unset\n"
    "                       or relative; then /etc/zolmek/keymap.conf"
#endif
    ")\n"
    "  --sound FILE         the key sound (default: test1.wav in the working\n"
    "                       directory; in service mode the installed sample)\n"
    "  --no-sound           no key sound\n"
    "  --paced-scan         scan at the pace of the remote's answers, as the\n"
    "                       service does: for a remote on a slow Bluetooth\n"
    "                       link; every switch that closes is a new key\n"
    "  --autostart on|off   start zolmekw.exe --service at logon (Windows)\n"
    "  --help, --version\n";

namespace {

// Only exact spellings match, so a form such as "--keymap=FILE" falls to the unknown-option
// branch.
bool Is(const char* argument, const char* option) {
  return std::strcmp(argument, option) == 0;
}

// Lets --check-keymap tell a following option from a file name that begins with '-'; a name
// ParseOptions accepts but left out here would be reported as unknown after --check-keymap.
bool IsOption(const char* argument) {
  for (const char* option :
       {"--service", "--monitor", "--check-keymap", "--keymap", "--sound",
        "--no-sound", "--paced-scan", "--layer", "--autostart", "--doctor",
        "--help", "-h", "--version"}) {
    if (Is(argument, option)) return true;
  }
  return false;
}

// What to do about a file whose name looks like an option.
std::string DotSlash(const char* name) {
  // Example: "-x.conf" gives " (a file whose name begins with '-' is given as ./-x.conf)".
  return std::string(" (a file whose name begins with '-' is given as ./") +
         name + ")";
}

// Only the modes that refuse sound choices are named; every other mode gives "", which Misfit
// takes as one where the sound choices fit.
const char* ModeName(Options::Mode mode) {
  switch (mode) {
    case Options::Mode::kMonitor:
      return "--monitor";
    case Options::Mode::kCheckKeymap:
      return "--check-keymap";
    case Options::Mode::kAutostart:
      return "--autostart";
    case Options::Mode::kLayer:
      return "--layer";
    default:
      return "";
  }
}

// Why the choices do not fit the mode, "" when they do. The console program
// and the service take them all; --help and --version ignore them.
std::string Misfit(const Options& options, bool check_names_file,
                   bool keymap_given) {
  // The checks run in order and the first fault found is the one returned.
  if (options.no_sound && !options.sound.empty()) {
    return "--sound and --no-sound cannot be combined";
  }
  // Both write options.keymap and ParseOptions lets the later one overwrite, so the clash is
  // caught here in either order.
  if (check_names_file && keymap_given) {
    return "--check-keymap FILE and --keymap FILE name two key maps; give "
           "one";
  }
  const char* sound = options.no_sound         ? "--no-sound"
                      : !options.sound.empty() ? "--sound"
                                               : nullptr;
  const char* mode = ModeName(options.mode);
  // Example: "--monitor --no-sound" gives "--no-sound does not go with --monitor (it plays
  // nothing)".
  if (sound != nullptr && mode[0] != '\0') {
    return std::string(sound) + " does not go with " + mode +
           (options.mode == Options::Mode::kAutostart
                ? " (the service started at logon takes no options)"
                : " (it plays nothing)");
  }
  // Only the console program and the monitor take --paced-scan; the message names the mode it was
  // given with.
  if (options.paced_scan && options.mode != Options::Mode::kConsole &&
      options.mode != Options::Mode::kMonitor) {
    return std::string("--paced-scan does not go with ") +
           (options.mode == Options::Mode::kService  ? "--service (it always "
                                                       "scans so)"
            : options.mode == Options::Mode::kDoctor ? "--doctor"
                                                     : ModeName(options.mode));
  }
  // keymap_given counts --keymap only, so --check-keymap's FILE never trips these two checks.
  if (keymap_given && options.mode == Options::Mode::kLayer) {
    return "--keymap does not go with --layer (the service has its own)";
  }
  if (keymap_given && options.mode == Options::Mode::kAutostart) {
    return "--keymap does not go with --autostart (the service started at "
           "logon takes no options)";
  }
  return "";
}

}  // namespace

// Every argument is looked at, even past a fault, so "--service --bogus" still counts as asking
// for the service.
bool AsksForTheService(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (Is(argv[i], "--service")) return true;
  }
  return false;
}

std::string ParseOptions(int argc, char** argv, Options& options) {
  // Reset first, so nothing from an earlier call carries over.
  options = Options();
  bool mode_given = false;
  bool check_names_file = false;  // --check-keymap FILE
  bool keymap_given = false;      // --keymap FILE
  // Example: "--monitor --monitor" passes, "--monitor --service" faults; an option's own value is
  // read only when this returned "".
  auto set_mode = [&](Options::Mode mode, const char* name) -> std::string {
    if (mode_given && options.mode != mode) {
      return std::string(name) + " cannot be combined with another mode";
    }
    mode_given = true;
    options.mode = mode;
    return "";
  };
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // Null on the last argument, which every option that takes a value checks before reading it.
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    std::string fault;
    if (Is(argument, "--service")) {
      fault = set_mode(Options::Mode::kService, argument);
    } else if (Is(argument, "--monitor")) {
      fault = set_mode(Options::Mode::kMonitor, argument);
    } else if (Is(argument, "--doctor")) {
      fault = set_mode(Options::Mode::kDoctor, argument);
    } else if (Is(argument, "--help") || Is(argument, "-h")) {
      fault = set_mode(Options::Mode::kHelp, argument);
    } else if (Is(argument, "--version")) {
      fault = set_mode(Options::Mode::kVersion, argument);
    } else if (Is(argument, "--check-keymap")) {
      fault = set_mode(Options::Mode::kCheckKeymap, argument);
      // The file is optional: a next argument that is no option names it.
      if (fault.empty() && next != nullptr && next[0] != '-') {
        options.keymap = argv[++i];
        check_names_file = true;
      } else if (fault.empty() && next != nullptr && !IsOption(next)) {
        return std::string("unknown option '") + next + "'" + DotSlash(next);
      }
    } else if (Is(argument, "--autostart")) {
      fault = set_mode(Options::Mode::kAutostart, argument);
      if (fault.empty()) {
        // The value is consumed as well: "--autostart on" leaves the loop past "on".
        if (next == nullptr || !(Is(next, "on") || Is(next, "off"))) {
          return "--autostart takes 'on' or 'off'";
        }
        options.autostart_on = Is(argv[++i], "on");
      }
    } else if (Is(argument, "--sound") || Is(argument, "--keymap")) {
      const bool sound = Is(argument, "--sound");
      if (next == nullptr || next[0] == '\0') {
        return std::string(argument) + " needs a file";
      }
      // Any value beginning with '-' is refused, even a real file, since it may be a mistyped
      // option.
      if (next[0] == '-') {
        return std::string(argument) + " needs a file, not '" + next + "'" +
               DotSlash(next);
      }
      // The keymap uses its own flag because options.keymap may already hold --check-keymap's
      // FILE.
      if (sound ? !options.sound.empty() : keymap_given) {
        return std::string(argument) + " given twice";
      }
      (sound ? options.sound : options.keymap) = argv[++i];
      if (!sound) keymap_given = true;
    } else if (Is(argument, "--no-sound")) {
      // These flags may repeat without fault.
      options.no_sound = true;
    } else if (Is(argument, "--layer")) {
      fault = set_mode(Options::Mode::kLayer, argument);
      if (fault.empty()) {
        // A name may be neither empty nor begin with '-', so a following option is never swallowed
        // as the name.
        if (next == nullptr || next[0] == '\0' || next[0] == '-') {
          return "--layer needs a layer's name";
        }
        options.layer = argv[++i];
      }
    } else if (Is(argument, "--paced-scan")) {
      options.paced_scan = true;
    } else {
      // A word without a leading '-' is in no place a value could be, so it is reported as
      // unexpected.
      return std::string(argument[0] == '-' ? "unknown option '"
                                            : "unexpected argument '") +
             argument + "'";
    }
    if (!fault.empty()) return fault;
  }
  // Runs once all arguments are read, as it needs the final mode: "--no-sound --monitor" fails in
  // either order.
  return Misfit(options, check_names_file, keymap_given);
}
