// Windows: the HID interfaces SetupDi lists, for the transport and for
// zolmek --doctor, which looks at the same devices the same way.
#pragma once

#include <windows.h>
// (windows.h first: the others build on its types)
#include <setupapi.h>
extern "C" {
#include <hidsdi.h>
}

// Calls visit(path) for each HID interface SetupDi lists with `flags`
// (DIGCF_PRESENT: those there now) until it returns true. A device path
// is well under the buffer; one that is not is skipped.
template <typename Visit>
void ForEachHidInterface(DWORD flags, Visit visit) {
  GUID hid_guid;
  HidD_GetHidGuid(&hid_guid);
  HDEVINFO set = SetupDiGetClassDevsA(&hid_guid, nullptr, nullptr,
                                      flags | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVICE_INTERFACE_DATA interface_data = {};
  interface_data.cbSize = sizeof interface_data;
  alignas(SP_DEVICE_INTERFACE_DETAIL_DATA_A) char detail_bytes[1024];
  auto* detail =
      reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detail_bytes);
  for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hid_guid,
                                                    index, &interface_data);
       ++index) {
    detail->cbSize = sizeof *detail;
    if (SetupDiGetDeviceInterfaceDetailA(set, &interface_data, detail,
                                         sizeof detail_bytes, nullptr,
                                         nullptr) &&
        visit(static_cast<const char*>(detail->DevicePath))) {
      break;
    }
  }
  SetupDiDestroyDeviceInfoList(set);
}
