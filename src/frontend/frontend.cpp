// Placeholder until this room is built: it answers as an absent device would.
#include "frontend/frontend.h"

struct Frontend::Impl {};
Frontend::Frontend(const FrontendOptions&) : impl_(std::make_unique<Impl>()) {}
Frontend::~Frontend() = default;
Platform& Frontend::platform() { static Pc* none = nullptr; static Platform p(*none); return p; }
void Frontend::finish() {}
