// The bytes on the wire: boot-loader frames, kernel commands and answers, the block check.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vexlor {

// Boot-loader commands.
constexpr uint8_t kCmdSync = 0x18;
constexpr uint8_t kCmdLoad = 0x00;
constexpr uint8_t kCmdRun = 0x40;
constexpr uint8_t kCmdRunC0 = 0xC0;
constexpr uint8_t kCmdBurnInErase = 0x20;
// Kernel commands.
constexpr uint8_t kCmdKernelStart = 0x30;  // the kernel announces itself with 0x31
constexpr uint8_t kCmdBaudConfirm = 0xE8;
constexpr uint8_t kCmdErase = 0x38;
constexpr uint8_t kCmdBlankCheck = 0x48;
constexpr uint8_t kCmdWriteBlock = 0x08;
constexpr uint8_t kCmdReadBlock = 0x28;
// Kernel answers.
constexpr uint8_t kBusy = '0';
constexpr uint8_t kDone = '1';
constexpr uint8_t kTimedOut = '3';
constexpr uint8_t kFailed = '4';
constexpr uint8_t kCrcError = '5';

constexpr size_t kReadBlockSize = 512;

// The acknowledgement of a boot-loader command: (command & 0xF0) | 0x01.
constexpr uint8_t StatusFor(uint8_t command) { return static_cast<uint8_t>((command & 0xF0) | 0x01); }

// Command, A and B big-endian, then the low byte of the sum of the nine bytes.
std::array<uint8_t, 10> LoaderFrame(uint8_t command, uint32_t a, uint32_t b);

// CRC-16/XMODEM: polynomial 0x1021, initial 0, MSB first, no reflection, no final XOR.
uint16_t BlockCrc(const uint8_t* bytes, size_t count);

// Little-endian 32-bit value appended to out.
void PutLittleEndian(uint8_t* out, uint32_t value);

}  // namespace vexlor
