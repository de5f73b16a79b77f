#include "app/virtual_pc.h"

#include <cstdlib>

#include "pc/emu8000.h"
#include "pc/mpu401.h"
#include "pc/opl.h"
#include "pc/pc.h"
#include "platform/platform.h"
#include "sound/select_driver.h"

PcEnvironment pc_environment(const char* user_blaster, const char* user_ultrasnd, int sound) {
  PcEnvironment env;
  if (user_blaster) {
    env.blaster = user_blaster;
  } else {
    env.blaster = DEFAULT_BLASTER;
    if (sound == 5) env.blaster += std::string(" ") + DEFAULT_EMU8000;
  }
  if (user_ultrasnd)
    env.ultrasnd = user_ultrasnd;
  else if (sound == 4)
    env.ultrasnd = DEFAULT_ULTRASND;
  return env;
}

void set_up_virtual_pc(Platform& platform, const Settings& s) {
  const PcEnvironment env = pc_environment(std::getenv("BLASTER"), std::getenv("ULTRASND"), s.sound);
  platform.set_environment("BLASTER", env.blaster);
  if (env.ultrasnd) platform.set_environment("ULTRASND", *env.ultrasnd);

  const BlasterSettings blaster = parse_blaster(env.blaster.c_str());
  Pc& pc = platform.pc();
  mpu401_install(pc, uint16_t(blaster.mpu_port ? blaster.mpu_port : MPU_DEFAULT_PORT));
  opl_install(pc, s.opl == 2 ? OplModel::OPL2 : OplModel::OPL3);
  emu8000_install(pc, uint16_t(blaster.emu_port ? blaster.emu_port : 0x620));
}
