#pragma once

#include <functional>

#include "operations/context.h"

namespace zembo::ops {

// Lets the user interface work off what is pending while the link waits
// (time-outs, delays), for as long as this object lives. What was installed
// before comes back afterwards, so commands may nest.
class PumpDuringWaits {
  public:
    explicit PumpDuringWaits(const OpContext& ctx) : link_(ctx.link()), before_(link_.pump()) {
        UserPort& ui = ctx.ui;
        link_.setPump([&ui] { ui.pump(); });
    }
    ~PumpDuringWaits() { link_.setPump(std::move(before_)); }
    PumpDuringWaits(const PumpDuringWaits&) = delete;
    PumpDuringWaits& operator=(const PumpDuringWaits&) = delete;

  private:
    Link& link_;
    std::function<void()> before_;
};

}  // namespace zembo::ops
