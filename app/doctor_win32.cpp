// zolmek --doctor's look at Windows: the HID devices of the remote's maker,
// found through SetupDi and matched by their attributes as the transport
// finds them, and those the system knows but that are not there (paired,
// not connected); whether each remote opens for reading and writing (the
// handle is closed at once; no report is sent); another zolmek's lock (its
// named mutex, opened when it is there, never made); wave outputs; the
// logon start.
#include <windows.h>
// (windows.h first: the others build on its types)
#include <mmsystem.h>
#include <setupapi.h>
// mingw-w64's HID headers declare their functions without extern "C".
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <cctype>
#include <string>

#include "app/autostart.h"
#include "app/doctor.h"
#include "protocol/wii_remote.h"
#include "transport/device_lock.h"
#include "transport/hid_interfaces_win32.h"

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(c));
  return text;
}

// A remote's interface path names its ids: "vid_057e&pid_0306" on USB,
// "vid&0002057e_pid&0306" through Bluetooth's HID service.
bool NamesRemote(const std::string& path) {
  const std::string lower = Lower(path);
  for (const char* ids : {"vid_057e&pid_0306", "vid_057e&pid_0330",
                          "vid&0002057e_pid&0306", "vid&0002057e_pid&0330"}) {
    if (lower.find(ids) != std::string::npos) return true;
  }
  return false;
}

std::string SystemMessage(DWORD error) {
  char text[256] = "";
  DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, text, sizeof text, nullptr);
  while (length > 0 &&
         std::string("\r\n .").find(text[length - 1]) != std::string::npos) {
    --length;
  }
  return std::string(text, length) + " (error " + std::to_string(error) + ")";
}

MakerDevice Look(const std::string& path, const HIDD_ATTRIBUTES& attributes,
                 const wchar_t* name) {
  MakerDevice device;
  const std::string lower = Lower(path);
  device.bus =
      lower.find("{00001124-0000-1000-8000-00805f9b34fb}") != std::string::npos
          ? MakerDevice::Bus::kBluetooth
      : lower.find("vid_057e") != std::string::npos ? MakerDevice::Bus::kUsb
                                                    : MakerDevice::Bus::kOther;
  device.product_id = attributes.ProductID;
  for (const wchar_t* c = name; *c != L'\0'; ++c) {
    device.name += *c < 0x80 ? static_cast<char>(*c) : '?';
  }
  device.node.path = path;
  if (device.product_id != kRemoteProductId &&
      device.product_id != kRemotePlusProductId) {
    return device;
  }
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  device.node.opens = file != INVALID_HANDLE_VALUE;
  if (device.node.opens) {
    CloseHandle(file);
  } else {
    device.node.error = SystemMessage(GetLastError());
  }
  GatherLockFacts(path, LockHolder::Kind::kWindowsLogonRun, device);
  return device;
}

void FindDevices(DoctorFacts& facts) {
  std::vector<std::string> present;
  ForEachHidInterface(DIGCF_PRESENT, [&](const std::string& path) {
    present.push_back(Lower(path));
    // No access rights: it opens devices the system holds
    // (keyboards, mice) too, and asks only for attributes.
    const HANDLE probe =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return false;
    HIDD_ATTRIBUTES attributes = {};
    attributes.Size = sizeof attributes;
    wchar_t name[128] = L"";
    const bool maker = HidD_GetAttributes(probe, &attributes) &&
                       attributes.VendorID == kRemoteVendorId;
    if (maker) HidD_GetProductString(probe, name, sizeof name);
    CloseHandle(probe);
    if (maker) {
      facts.devices.push_back(Look(path, attributes, name));
    }
    return false;
  });
  ForEachHidInterface(0, [&](const std::string& path) {
    facts.paired_not_connected +=
        NamesRemote(path) &&
        std::find(present.begin(), present.end(), Lower(path)) == present.end();
    return false;
  });
}

void FindLogonStart(DoctorFacts& facts) {
  DoctorFacts::Autostart autostart;
  autostart.command = AutostartCommand();
  // "\"C:\\zolmek\\zolmekw.exe\" --service"
  const size_t end = autostart.command.find('"', 1);
  if (autostart.command.rfind('"', 0) == 0 && end != std::string::npos) {
    const std::string program = autostart.command.substr(1, end - 1);
    autostart.program_there =
        GetFileAttributesA(program.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  facts.autostart = autostart;
}

}  // namespace

DoctorFacts GatherDoctorFacts(const Options& options) {
  DoctorFacts facts;
  facts.windows = true;
  char user[256];
  DWORD size = sizeof user;
  if (GetUserNameA(user, &size)) facts.user = user;
  FindDevices(facts);
  GatherFileFacts(options, facts);
  const UINT outputs = waveOutGetNumDevs();
  if (outputs == 0) {
    facts.audio_fault = "no wave output";
  } else {
    facts.audio =
        std::to_string(outputs) + " wave output" + (outputs == 1 ? "" : "s");
  }
  FindLogonStart(facts);
  return facts;
}
