// The boot program formatting writes, run on the CPU against a stand-in disk system.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "machine/bios_trap.h"

namespace {

constexpr uint16_t BDOS = 0xF37D;
constexpr uint16_t CALLER = 0x8000;  // calls 0xC01E, then traps when the call returns

struct BootRig {
  std::vector<uint8_t> ram = std::vector<uint8_t>(65536, 0);
  MemoryMap memory;
  Cpu cpu;

  int failing_opens = 0;  // opens that find no file before one does
  std::vector<uint8_t> dos_file = {0xED, 0xFE, 0x76};  // traps as soon as it runs
  std::string printed;
  int keys = 0;
  int opens = 0;
  bool returned = false;
  bool dos_started = false;
  uint16_t transfer_address = 0x0080;
  std::vector<std::string> errors;

  BootRig() {
    for (int page = 0; page < 8; ++page) memory.read_pages[page] = ram.data() + page * MEMORY_PAGE_SIZE;
    for (bool& w : memory.page_writable) w = true;
    memory.empty_page = ram.data();
    cpu.memory = &memory;
    cpu.hooks.context = this;
    cpu.hooks.bios_trap = [](void* c, CpuState& s) { static_cast<BootRig*>(c)->trap(s); };
    std::copy(boot_sector_template.begin(), boot_sector_template.end(), ram.begin() + 0xC000);
    const uint8_t entry[] = {0xED, 0xFE, 0xC9};
    std::copy(std::begin(entry), std::end(entry), ram.begin() + BDOS);
  }

  void stop() { cpu.cpu_running = 0; }

  void trap(CpuState& s) {
    const uint16_t at = static_cast<uint16_t>(s.pc - 2);
    if (at == BDOS) return bdos_call(s);
    if (at == 0x0100) dos_started = true;
    if (at == CALLER + 4) returned = true;
    stop();
  }

  void bdos_call(CpuState& s) {
    switch (s.bc.b.l) {
      case 0x0F: {
        ++opens;
        const std::string name(ram.begin() + s.de.w + 1, ram.begin() + s.de.w + 12);
        if (ram[s.de.w] != 0 || name != "MSXDOS  SYS") errors.push_back("open of '" + name + "'");
        s.af.b.h = opens > failing_opens ? 0x00 : 0xFF;
        break;
      }
      case 0x1A:
        transfer_address = s.de.w;
        break;
      case 0x27: {
        const uint16_t record = static_cast<uint16_t>(ram[s.de.w + 14] | ram[s.de.w + 15] << 8);
        if (record != 1) errors.push_back("record size " + std::to_string(record));
        const size_t count = std::min<size_t>(dos_file.size(), s.hl.w);
        std::copy_n(dos_file.begin(), count, ram.begin() + transfer_address);
        s.hl.w = static_cast<uint16_t>(count);
        s.af.b.h = 0x01;  // end of file met
        break;
      }
      case 0x09:
        for (uint16_t a = s.de.w; ram[a] != '$' && printed.size() < 1000; ++a) printed += static_cast<char>(ram[a]);
        break;
      case 0x08:
        ++keys;
        s.af.b.h = ' ';
        if (keys > 5) stop();  // it would go on retrying
        break;
      default:
        errors.push_back("BDOS function " + std::to_string(s.bc.b.l));
    }
  }

  void boot(bool carry) {
    const uint8_t call[] = {static_cast<uint8_t>(carry ? 0x37 : 0xB7), 0xCD, 0x1E, 0xC0,
                            0xED, 0xFE, 0x76};  // SCF or OR A; CALL 0xC01E; trap; HALT
    std::copy(std::begin(call), std::end(call), ram.begin() + CALLER);
    CpuState s;
    cpu_reset(cpu, s);
    s.pc = CALLER;
    s.sp = 0xF000;
    cpu_run(cpu, s);
  }
};

const std::string boot_error = "Boot error\r\nPress any key for retry\r\n";

TEST(BootProgram, FirstCallOnlyReturns) {
  BootRig rig;
  rig.boot(false);
  EXPECT_TRUE(rig.returned);
  EXPECT_EQ(rig.opens, 0);
}

TEST(BootProgram, LoadsAndStartsMsxDos) {
  BootRig rig;
  rig.dos_file.resize(5000, 0x11);
  rig.boot(true);
  EXPECT_TRUE(rig.dos_started);
  EXPECT_EQ(rig.printed, "");
  EXPECT_EQ(rig.transfer_address, 0x0100);
  EXPECT_EQ(rig.ram[0x0100 + 4999], 0x11) << "the whole file is loaded";
  EXPECT_TRUE(rig.errors.empty()) << rig.errors.front();
}

TEST(BootProgram, ReportsAndRetriesUntilTheFileIsThere) {
  BootRig rig;
  rig.failing_opens = 2;
  rig.boot(true);
  EXPECT_EQ(rig.printed, boot_error + boot_error);
  EXPECT_EQ(rig.keys, 2);
  EXPECT_EQ(rig.opens, 3);
  EXPECT_TRUE(rig.dos_started);
  EXPECT_TRUE(rig.errors.empty()) << rig.errors.front();
}

TEST(BootProgram, EmptyFileDoesNotStart) {
  BootRig rig;
  rig.dos_file.clear();
  rig.boot(true);
  EXPECT_FALSE(rig.dos_started);
  EXPECT_EQ(rig.keys, 6);
  EXPECT_EQ(rig.printed.substr(0, boot_error.size()), boot_error);
}

}  // namespace
