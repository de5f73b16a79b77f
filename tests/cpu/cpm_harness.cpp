#include "cpm_harness.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

constexpr uint16_t BDOS_ENTRY = 0xFE00;  // also the top of the program's stack

void bdos_call(CpmHarness& h, CpuState& s) {
  auto put = [&h](char ch) {
    h.output += ch;
    if (h.echo) {
      std::putchar(ch);
      if (ch == '\n') std::fflush(stdout);
    }
  };
  switch (s.bc.b.l) {
    case 2:
      put(static_cast<char>(s.de.b.l));
      break;
    case 9:
      for (uint16_t a = s.de.w; h.ram[a] != '$'; a = static_cast<uint16_t>(a + 1))
        put(static_cast<char>(h.ram[a]));
      break;
    default:
      break;
  }
}

void trap(void* context, CpuState& s) {
  auto& h = *static_cast<CpmHarness*>(context);
  uint16_t entry = static_cast<uint16_t>(s.pc - 2);
  if (entry == BDOS_ENTRY) {
    bdos_call(h, s);
  } else if (entry == 0) {
    h.finished = true;
    h.cpu.cpu_running = 0;
  }
}

// Where zexdoc loads the table of groups: LD HL,table; LD A,(HL); INC HL; OR (HL).
uint16_t group_table_address(const CpmHarness& h) {
  for (uint16_t a = 0x100; a < 0x200; ++a) {
    const uint8_t* p = &h.ram[a];
    if (p[0] == 0x21 && p[3] == 0x7E && p[4] == 0x23 && p[5] == 0xB6) return p[1] | p[2] << 8;
  }
  return 0;
}

}  // namespace

CpmHarness::CpmHarness() {
  for (int page = 0; page < 8; ++page) memory.read_pages[page] = ram.data() + page * 8192;
  for (bool& writable : memory.page_writable) writable = true;
  memory.empty_page = ram.data();
  memory.primary_slot[3] = 0;  // no secondary-slot register: 0xFFFF is plain RAM
  cpu.memory = &memory;
  cpu.hooks.context = this;
  cpu.hooks.bios_trap = trap;

  const uint8_t warm_boot[] = {0xED, 0xFE, 0x76};  // trap, then HALT ends the tick
  const uint8_t bdos_jump[] = {0xC3, BDOS_ENTRY & 0xFF, BDOS_ENTRY >> 8};
  const uint8_t bdos[] = {0xED, 0xFE, 0xC9};
  std::copy(std::begin(warm_boot), std::end(warm_boot), ram.begin());
  std::copy(std::begin(bdos_jump), std::end(bdos_jump), ram.begin() + 5);
  std::copy(std::begin(bdos), std::end(bdos), ram.begin() + BDOS_ENTRY);
}

bool CpmHarness::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (program.empty() || program.size() > BDOS_ENTRY - 0x100u) return false;
  std::copy(program.begin(), program.end(), ram.begin() + 0x100);
  return true;
}

void CpmHarness::run() {
  CpuState start;
  cpu.cycles_per_tick = cycles_per_tick;
  cpu_reset(cpu, start);
  start.pc = 0x0100;
  start.sp = BDOS_ENTRY;
  cpu_run(cpu, start);
}

std::vector<uint16_t> zexdoc_groups(const CpmHarness& h) {
  std::vector<uint16_t> groups;
  uint16_t a = group_table_address(h);
  if (a == 0) return groups;
  for (; a < BDOS_ENTRY; a = static_cast<uint16_t>(a + 2)) {
    uint16_t g = static_cast<uint16_t>(h.ram[a] | h.ram[a + 1] << 8);
    if (g == 0) break;
    groups.push_back(g);
  }
  return groups;
}

bool zexdoc_select_groups(CpmHarness& h, size_t first, size_t count) {
  std::vector<uint16_t> groups = zexdoc_groups(h);
  uint16_t a = group_table_address(h);
  if (a == 0 || first + count > groups.size()) return false;
  for (size_t k = 0; k <= groups.size(); ++k) {
    uint16_t g = k < count ? groups[first + k] : 0;
    h.ram[a + 2 * k] = static_cast<uint8_t>(g);
    h.ram[a + 2 * k + 1] = static_cast<uint8_t>(g >> 8);
  }
  return true;
}

std::string zexdoc_file() {
  const std::string path = KIVO_TESTDATA "/z80/zexdoc.com";
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) ? path : std::string();
}
