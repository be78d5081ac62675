// The main window's controls as a model: what each shows and whether it is enabled.
// The Qt view renders this; tests read it directly.
#pragma once

#include <array>
#include <string>

namespace vexlor {

enum class Control {
  ChipList,
  CrystalList,
  HexOpen,
  FullOperation,
  Download,
  Erase,
  BlankCheck,
  ProgramVerify,
  ReadCompare,
  Copy,
  SetEnvironment,
  Help,
  SetValue,
  ParameterOpen,
  Count
};

constexpr size_t kControlCount = static_cast<size_t>(Control::Count);

struct MainControls {
  std::array<bool, kControlCount> enabled{};
  std::string chipSelectText = "CS0";
  std::string startAddressText = "080000H";
  std::string flashSizeText = "080000H";
  std::string sectorEraseText;
  std::string hexFileNameText;
  std::string parameterFileNameText;
  std::string commandCaption = "Command";
  // Beside the caption: the device the COM port stands for and what it is.
  std::string comDeviceText;
  std::string versionText = "version";
  std::string hexFileTooltip = "The Programming hex file to the flash";

  bool& Enabled(Control c) { return enabled[static_cast<size_t>(c)]; }
  bool IsEnabled(Control c) const { return enabled[static_cast<size_t>(c)]; }
};

}  // namespace vexlor
