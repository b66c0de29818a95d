/*
 * Reads the tenant's stored time zone and formats the server clock's current day in it, trying
 * Asia/Kolkata next when the zone is missing or unknown to the tz library.
 */
#include "core/today.h"

#include <date/tz.h>

namespace tulvar {

std::string tenantToday(App& app, db::Connection& c, int64_t tenant) {
  auto st = c.prepare("SELECT timezone FROM tenants WHERE id=?");
  st.binds(tenant);
  std::string zone = st.step() && !st.isNull(0) ? st.getText(0) : "Asia/Kolkata";
  date::sys_seconds now{std::chrono::seconds{app.nowEpoch()}};
  for (const std::string& name : {zone, std::string("Asia/Kolkata")}) {
    try {
      return date::format("%F", date::floor<date::days>(date::locate_zone(name)->to_local(now)));
    } catch (const std::exception&) {
      continue;
    }
  }
  // When neither zone loads, UTC plus 330 minutes (Kolkata's fixed +05:30) gives the day.
  return date::format("%F", date::floor<date::days>(now + std::chrono::minutes(330)));
}

}  // namespace tulvar
