// Cash shifts at the counter. Windows ("admin/shift-templates") and the roster
// ("admin/shift-assignments") are plain records; the operator's schedule is worked out in the
// tenant's time zone. A shift's expected cash, variance and tender breakdown come from the
// operator's POS payments between its opening and closing and from its cash movements.
#include "sales/shifts.h"

#include <date/tz.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "books/books.h"
#include "books/money.h"
#include "resources/engine.h"
#include "settings/settings.h"

namespace tulvar::shifts {

namespace {

constexpr const char* kTemplates = "admin/shift-templates";
constexpr const char* kAssignments = "admin/shift-assignments";
constexpr const char* kShifts = "sales/pos/shifts";
// Minutes in a day, added to the end of a window that runs past midnight.
constexpr int kDay = 24 * 60;

// "HH:MM" or "HH:MM:SS" as minutes after midnight; -1 when it is not a time.
int minutesOf(const json& v) {
  // Only strings of exactly 5 or 8 characters are tried.
  if (!v.is_string()) return -1;
  const std::string& s = v.get_ref<const std::string&>();
  if (s.size() != 5 && s.size() != 8) return -1;
  auto digits = [&](size_t at) {
    return std::isdigit(static_cast<unsigned char>(s[at])) && std::isdigit(static_cast<unsigned char>(s[at + 1]));
  };
  if (!digits(0) || s[2] != ':' || !digits(3)) return -1;
  // Seconds are checked to be 0 to 59, then dropped: "08:30:45" gives the same 510 as "08:30".
  if (s.size() == 8 && (s[5] != ':' || !digits(6) || std::stoi(s.substr(6, 2)) > 59)) return -1;
  int h = std::stoi(s.substr(0, 2)), m = std::stoi(s.substr(3, 2));
  // "24:00" and "12:60" fail here. "22:30" gives 22*60+30 = 1350.
  if (h > 23 || m > 59) return -1;
  return h * 60 + m;
}

bool isDate(const json& v) { return v.is_string() && util::isIsoDate(v.get<std::string>()); }

// Zero-padded year, month and day, so string comparison against effective_from and effective_to
// orders the same way as the dates do.
std::string dayText(date::local_days day) {
  date::year_month_day ymd{day};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

// The tenant's zone from the zone database; null when neither it nor the default is known.
const date::time_zone* tenantZone(db::Connection& c, int64_t tenant) {
  auto st = c.prepare("SELECT timezone FROM tenants WHERE id=?");
  st.binds(tenant);
  // A tenant with no row falls back to the default zone name.
  std::string name = st.step() ? st.getText(0) : "Asia/Kolkata";
  // The tenant's own name is tried first, then the default. locate_zone throws for an unknown
  // name, and that moves on to the next one.
  for (const std::string& n : {name, std::string("Asia/Kolkata")}) {
    try {
      return date::locate_zone(n);
    } catch (const std::exception&) {
      continue;
    }
  }
  return nullptr;
}

date::local_seconds toLocal(const date::time_zone* z, int64_t epoch) {
  date::sys_seconds at{std::chrono::seconds{epoch}};
  // With no zone, a fixed offset of 330 minutes (5 h 30) is added. toSys below subtracts the same
  // amount, so the two stay inverse.
  return z ? z->to_local(at) : date::local_seconds{std::chrono::seconds{epoch + int64_t{330} * 60}};
}

date::sys_seconds toSys(const date::time_zone* z, date::local_seconds t) {
  // choose::earliest settles a local time that occurs twice by taking its first occurrence,
  // instead of throwing.
  return z ? z->to_sys(t, date::choose::earliest) : date::sys_seconds{t.time_since_epoch() - std::chrono::minutes(330)};
}

std::string iso(date::sys_seconds t) { return date::format("%FT%TZ", t); }
// The records' own stamp form (UTC, microseconds), so shift bounds compare with `created_at`.
std::string stampOf(date::sys_seconds t) { return date::format("%F %T", t) + ".000000"; }

// Empty for an id that is not an integer, for an unknown record, and for a soft-deleted one
// (deleted_at set).
std::optional<json> live(db::Connection& c, int64_t tenant, const char* family, const json& id) {
  auto n = util::intOrNull(id);
  if (!n) return std::nullopt;
  auto body = resources::load(c, tenant, family, *n);
  if (!body || (*body)["deleted_at"].is_string()) return std::nullopt;
  return body;
}

// The user is looked up within the tenant only, so an id from another tenant is not found.
std::optional<std::string> userName(db::Connection& c, int64_t tenant, const json& id) {
  auto n = util::intOrNull(id);
  if (!n) return std::nullopt;
  auto st = c.prepare("SELECT name FROM users WHERE tenant_id=? AND id=?");
  st.binds(tenant, *n);
  if (!st.step()) return std::nullopt;
  return st.getText(0);
}

// This copy is embedded in each assignment. templateWritten keeps it current when the window
// changes.
json templateSummary(const json& t) {
  return {{"id", t["id"]}, {"name", t.value("name", "")}, {"start_time", t["start_time"]}, {"end_time", t["end_time"]}};
}

void validateTemplate(const json& b, FieldErrors& errs) {
  std::string name = util::textOr(b.value("name", json()), "");
  // A name that is empty or only spaces counts as missing. The 100 limit is in bytes.
  if (name.find_first_not_of(' ') == std::string::npos) errs.add("name", "Name is required.");
  if (name.size() > 100) errs.add("name", "The name may not be greater than 100 characters.");
  if (minutesOf(b.value("start_time", json())) < 0) errs.add("start_time", "Start and end are required.");
  if (minutesOf(b.value("end_time", json())) < 0) errs.add("end_time", "Start and end are required.");
  // warn_minutes is optional: absent or null is accepted. Otherwise it must be an integer from 0
  // to 180; 2.5 is refused.
  if (b.contains("warn_minutes") && !b["warn_minutes"].is_null()) {
    const json& w = b["warn_minutes"];
    if (!w.is_number_integer() || w.get<int64_t>() < 0 || w.get<int64_t>() > 180)
      errs.add("warn_minutes", "Warn minutes must be a whole number from 0 to 180.");
  }
}

void validateAssignment(const json& b, FieldErrors& errs) {
  if (!util::intOrNull(b.value("user_id", json()))) errs.add("user_id", "Select a user.");
  if (!util::intOrNull(b.value("shift_template_id", json()))) errs.add("shift_template_id", "Select a window.");
  const json& days = b.value("days_of_week", json());
  // Days use 0 to 6 in the same encoding as weekday::c_encoding (0 is Sunday), which currentWindow
  // matches against.
  bool good = days.is_array() && !days.empty();
  if (good) {
    for (const auto& d : days) good = good && d.is_number_integer() && d.get<int64_t>() >= 0 && d.get<int64_t>() <= 6;
  }
  if (!good) errs.add("days_of_week", "Pick at least one day.");
  for (const char* key : {"effective_from", "effective_to"}) {
    if (b.contains(key) && !b[key].is_null() && !isDate(b[key])) errs.add(key, "The date must be a date (YYYY-MM-DD).");
  }
  // YYYY-MM-DD strings compare correctly as text, so a plain < is enough to catch an end before
  // the start.
  if (isDate(b.value("effective_from", json())) && isDate(b.value("effective_to", json())) &&
      b["effective_to"].get<std::string>() < b["effective_from"].get<std::string>())
    errs.add("effective_to", "The end date must not be before the start date.");
}

// The names an assignment shows are stored with it; a window's change is carried to its entries.
void assignmentWritten(App& app, db::Connection& c, int64_t tenant, const json&, const json& after) {
  // Runs after an assignment is written. It rechecks that the user exists and that the window is
  // live, because validation only checked that the ids were integers.
  json body = after;
  auto user = userName(c, tenant, body["user_id"]);
  if (!user) failFields({{"user_id", {"Select a user."}}});
  auto tmpl = live(c, tenant, kTemplates, body["shift_template_id"]);
  if (!tmpl) failFields({{"shift_template_id", {"Select a window."}}});
  std::vector<int64_t> days;
  for (const auto& d : body["days_of_week"]) days.push_back(d.get<int64_t>());
  // Days are sorted and deduplicated: [3, 1, 3] is stored as [1, 3].
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  body["days_of_week"] = days;
  // Missing effective dates are stored as explicit nulls, so every assignment has both keys.
  for (const char* key : {"effective_from", "effective_to"})
    if (!body.contains(key)) body[key] = nullptr;
  body["user"] = {{"id", body["user_id"]}, {"name", *user}};
  body["template"] = templateSummary(*tmpl);
  resources::save(app, c, tenant, kAssignments, body["id"].get<int64_t>(), body);
}

void templateWritten(App& app, db::Connection& c, int64_t tenant, const json& before, const json& after) {
  // A null `before` means the window was just created, and no assignment can refer to it yet.
  if (before.is_null()) return;
  auto st = c.prepare(
      "SELECT id, body FROM records WHERE tenant_id=? AND resource=? AND deleted_at IS NULL AND "
      "CAST(json_extract(body,'$.shift_template_id') AS INTEGER)=?");
  st.binds(tenant, kAssignments, after["id"].get<int64_t>());
  std::vector<std::pair<int64_t, json>> rows;
  while (st.step()) rows.emplace_back(st.getInt(0), json::parse(st.getView(1)));
  for (auto& [id, body] : rows) {
    body["template"] = templateSummary(after);
    resources::save(app, c, tenant, kAssignments, id, body);
  }
  // The assignments are bumped only when at least one was rewritten.
  if (!rows.empty()) app.bump(tenant, kAssignments);
}

// ---- schedule ----------------------------------------------------------------------------------

struct Window {
  json tmpl;
  date::local_seconds start, end;
};

// The rostered window of a user that holds the local moment, the one ending last when several do.
std::optional<Window> currentWindow(db::Connection& c, int64_t tenant, int64_t user, date::local_seconds now) {
  auto st = c.prepare(
      "SELECT body FROM records WHERE tenant_id=? AND resource=? AND deleted_at IS NULL AND "
      "CAST(json_extract(body,'$.user_id') AS INTEGER)=?");
  st.binds(tenant, kAssignments, user);
  std::vector<json> entries;
  while (st.step()) entries.push_back(json::parse(st.getView(0)));
  auto today = date::floor<date::days>(now);
  std::optional<Window> best;
  for (const auto& a : entries) {
    if (!a.value("is_active", true)) continue;
    auto t = live(c, tenant, kTemplates, a.value("shift_template_id", json()));
    if (!t || !t->value("is_active", true)) continue;
    int from = minutesOf((*t)["start_time"]), to = minutesOf((*t)["end_time"]);
    if (from < 0 || to < 0) continue;
    // A window that ends at or before its start runs overnight: it may have begun yesterday.
    for (auto day : {today - date::days{1}, today}) {
      int weekday = static_cast<int>(date::weekday{day}.c_encoding());
      const json& days = a.value("days_of_week", json::array());
      // The weekday and effective dates are checked against the day the window starts, not the day
      // the moment falls on.
      if (std::find(days.begin(), days.end(), json(weekday)) == days.end()) continue;
      std::string d = dayText(day);
      if (a.value("effective_from", json()).is_string() && d < a["effective_from"].get<std::string>()) continue;
      if (a.value("effective_to", json()).is_string() && d > a["effective_to"].get<std::string>()) continue;
      date::local_seconds start = day + std::chrono::minutes(from);
      // Equal start and end also counts as overnight, giving a full 24-hour window.
      date::local_seconds end = day + std::chrono::minutes(to + (to <= from ? kDay : 0));
      if (start <= now && now < end && (!best || end > best->end)) best = Window{*t, start, end};
    }
  }
  return best;
}

// The newest open shift of the operator, by id; newShift relies on this to allow only one open
// shift.
std::optional<json> openShiftOf(db::Connection& c, int64_t tenant, int64_t user) {
  auto st = c.prepare(
      "SELECT body FROM records WHERE tenant_id=? AND resource=? AND deleted_at IS NULL AND status='open' AND "
      "CAST(json_extract(body,'$.operator_id') AS INTEGER)=? ORDER BY id DESC LIMIT 1");
  st.binds(tenant, kShifts, user);
  if (!st.step()) return std::nullopt;
  return json::parse(st.getView(0));
}

struct Schedule {
  bool enforced = false;
  bool bypass = false;
  std::optional<Window> window;
  // Null when there is a window but the schedule is not enforced or the user bypasses it, or when
  // there is no window at all in those cases.
  std::optional<std::string> endsAt;  // when billing locks: the window's end, or now outside any window
};

Schedule scheduleOf(App& app, db::Connection& c, int64_t tenant, int64_t user, bool bypass) {
  Schedule s;
  s.enforced = settings::get(c, tenant, "pos").value("shift_schedule_enforced", false);
  s.bypass = bypass;
  const date::time_zone* zone = tenantZone(c, tenant);
  s.window = currentWindow(c, tenant, user, toLocal(zone, app.nowEpoch()));
  if (s.window) {
    s.endsAt = iso(toSys(zone, s.window->end));
  } else if (s.enforced && !bypass) {
    s.endsAt = iso(date::sys_seconds{std::chrono::seconds{app.nowEpoch()}});
  }
  return s;
}

// Owners and holders of pos.shift_manage are not held to the roster.
bool bypasses(const Ctx& ctx) { return ctx.principal().isOwner || ctx.can("pos.shift_manage"); }

Response context(Ctx& ctx) {
  ctx.require("pos.view");
  auto lease = ctx.app.db.reader();
  Schedule s = scheduleOf(ctx.app, *lease, ctx.tenant(), ctx.principal().userId, bypasses(ctx));
  json window = nullptr;
  if (s.window) {
    const json& t = s.window->tmpl;
    int from = minutesOf(t["start_time"]), to = minutesOf(t["end_time"]);
    window = {{"id", t["id"]},
              {"name", t.value("name", "")},
              {"start_time", t["start_time"]},
              {"end_time", t["end_time"]},
              {"overnight", to <= from},
              {"warn_minutes", t.value("warn_minutes", json()).is_number_integer() ? t["warn_minutes"] : json(10)}};
  }
  json endsAt = s.endsAt ? json(*s.endsAt) : json(nullptr);
  json active = nullptr;
  if (auto open = openShiftOf(*lease, ctx.tenant(), ctx.principal().userId)) {
    active = {{"id", (*open)["id"]},
              {"opened_at", (*open)["opened_at"]},
              {"opening_float", (*open)["opening_float"]},
              {"scheduled_end_at", endsAt}};
  } else if (s.endsAt && s.enforced && !s.bypass) {
    // No shift open yet, but the roster still bounds billing.
    active = {{"id", nullptr}, {"scheduled_end_at", endsAt}};
  }
  return Response::data(
      {{"schedule",
        {{"enforced", s.enforced}, {"can_bypass", s.bypass}, {"current_window", window}, {"scheduled_end_at", endsAt}}},
       {"active_shift", active}});
}

// ---- shifts ------------------------------------------------------------------------------------

struct Figures {
  // All amounts are in integer paise, so the sums do not build up rounding error.
  int64_t openingFloat = 0, cashSales = 0, payIn = 0, payOut = 0, collected = 0;
  std::map<std::string, int64_t> tenders;
  // For example a float of 500, cash sales of 1200, 100 paid in and 300 paid out give 1500
  // expected in the drawer.
  int64_t expected() const { return openingFloat + cashSales + payIn - payOut; }
};

Figures figuresOf(db::Connection& c, int64_t tenant, const json& shift, const std::string& until) {
  Figures f;
  f.openingFloat = money::toPaise(util::numberOr(shift.value("opening_float", json()), 0));
  for (const auto& m : shift.value("cash_movements", json::array())) {
    int64_t amount = money::toPaise(util::numberOr(m.value("amount", json()), 0));
    (m.value("type", "") == "pay_in" ? f.payIn : f.payOut) += amount;
  }
  auto st = c.prepare(
      "SELECT body FROM records WHERE tenant_id=? AND resource='sales/pos-invoices' AND deleted_at IS NULL AND "
      "CAST(json_extract(body,'$.created_by') AS INTEGER)=? AND created_at>=? AND created_at<=?");
  st.binds(tenant, shift["operator_id"].get<int64_t>(), shift["opened_at"].get<std::string>(), until);
  while (st.step()) {
    json inv = json::parse(st.getView(0));
    for (const auto& p : inv.value("payment_transactions", json::array())) {
      int64_t amount = money::toPaise(util::numberOr(p.value("amount", json()), 0));
      // The tender name comes from payment_method.type, then from the "method" field, then falls
      // back to "other". It is upper-cased, so "cash" and "Cash" both add to cash sales.
      std::string type = p.contains("payment_method") && p["payment_method"].is_object()
                             ? util::textOr(p["payment_method"].value("type", json()), "")
                             : "";
      if (type.empty()) type = util::textOr(p.value("method", json()), "other");
      std::transform(type.begin(), type.end(), type.begin(), [](unsigned char ch) { return std::toupper(ch); });
      f.tenders[type] += amount;
      f.collected += amount;
      if (type == "CASH") f.cashSales += amount;
    }
  }
  return f;
}

json summaryOf(const Figures& f) {
  json tenders = json::object();
  for (const auto& [k, v] : f.tenders) tenders[k] = money::rupees(v);
  // "total" sits beside the tender names. It equals the sum of all tenders.
  tenders["total"] = money::rupees(f.collected);
  return {{"opening_float", money::rupees(f.openingFloat)},
          {"cash_sales", money::rupees(f.cashSales)},
          {"pay_in_total", money::rupees(f.payIn)},
          {"pay_out_total", money::rupees(f.payOut)},
          {"total_collected", money::rupees(f.collected)},
          {"expected_cash", money::rupees(f.expected())},
          {"tender_breakdown", tenders}};
}

std::string localDate(db::Connection& c, int64_t tenant, int64_t epoch) {
  return dayText(date::floor<date::days>(toLocal(tenantZone(c, tenant), epoch)));
}

// A missing or deleted shift ends the request with 404.
json loadShift(db::Connection& c, int64_t tenant, int64_t id) {
  auto s = live(c, tenant, kShifts, id);
  if (!s) fail(404, "Not found");
  return *s;
}

int64_t amountIn(const json& body, const char* key, FieldErrors& errs, const std::string& label) {
  // A missing or non-numeric value becomes NaN, which fails the !(v >= 0) test just as a negative
  // does. On error it returns 0 after recording the message.
  double v = util::numberOr(body.value(key, json()), std::nan(""));
  if (!(v >= 0)) {
    errs.add(key, label + " must be 0 or more.");
    return 0;
  }
  return money::toPaise(v);
}

std::string noteOf(const json& body, FieldErrors& errs) {
  std::string note = util::textOr(body.value("note", json()), "");
  if (note.size() > 200) errs.add("note", "The note may not be greater than 200 characters.");
  return note;
}

json newShift(App& app, db::Connection& c, int64_t tenant, int64_t user, const std::string& name, int64_t floatPaise,
              const json& device, int64_t openedEpoch) {
  // An operator can hold only one open shift at a time.
  if (openShiftOf(c, tenant, user)) fail(422, "This operator already has an open shift.", "shift_open");
  json body = {{"operator_id", user},
               {"operator_name", name},
               {"device_label", device},
               {"opened_at", stampOf(date::sys_seconds{std::chrono::seconds{openedEpoch}})},
               {"opened_on", localDate(c, tenant, openedEpoch)},
               {"closed_at", nullptr},
               {"opening_float", money::rupees(floatPaise)},
               {"expected_cash", nullptr},
               {"counted_cash", nullptr},
               {"variance", nullptr},
               {"status", "open"},
               {"is_handover", false},
               {"closed_by", nullptr},
               {"closed_by_name", nullptr},
               {"note", nullptr},
               {"cash_movements", json::array()}};
  int64_t id = resources::insert(app, c, tenant, kShifts, body, user);
  return *resources::load(c, tenant, kShifts, id);
}

json addMovement(App& app, db::Connection& c, int64_t tenant, json shift, const json& m) {
  FieldErrors errs;
  std::string type = util::textOr(m.value("type", json()), "");
  // Every field is checked first, then the shift's status. A closed shift with a bad body
  // therefore reports the field errors.
  if (type != "pay_in" && type != "pay_out") errs.add("type", "The type must be pay_in or pay_out.");
  int64_t amount = amountIn(m, "amount", errs, "The amount");
  // A negative amount comes back as 0 from amountIn, so it gets both messages.
  if (amount == 0) errs.add("amount", "The amount must be more than 0.");
  std::string reason = util::textOr(m.value("reason", json()), "");
  if (reason.size() > 200) errs.add("reason", "The reason may not be greater than 200 characters.");
  errs.raiseIfAny();
  if (shift["status"] != "open") fail(422, "This shift is already closed.", "shift_closed");
  json& list = shift["cash_movements"];
  // Movement ids count up from 1 within the shift, by position in the list.
  list.push_back({{"id", static_cast<int64_t>(list.size()) + 1},
                  {"type", type},
                  {"reason", reason},
                  {"amount", money::rupees(amount)},
                  {"created_at", app.stamp()}});
  resources::save(app, c, tenant, kShifts, shift["id"].get<int64_t>(), shift);
  return shift;
}

// Closes an open shift with the count; the over/short goes to the books against the cash account.
json closeShift(App& app, db::Connection& c, int64_t tenant, json shift, int64_t counted, const std::string& note,
                const Principal& by) {
  if (shift["status"] != "open") fail(422, "This shift is already closed.", "shift_closed");
  std::string now = app.stamp();
  Figures f = figuresOf(c, tenant, shift, now);
  // Over is positive and short is negative. With 1500 expected and 1480 counted, the variance is
  // -2000 paise, or -20.
  int64_t variance = counted - f.expected();
  int64_t id = shift["id"].get<int64_t>();
  shift["status"] = "closed";
  shift["closed_at"] = now;
  shift["expected_cash"] = money::rupees(f.expected());
  shift["counted_cash"] = money::rupees(counted);
  shift["variance"] = money::rupees(variance);
  shift["closed_by"] = by.userId;
  shift["closed_by_name"] = by.name;
  // The shift counts as a handover when someone other than its operator closes it.
  shift["is_handover"] = by.userId != shift["operator_id"].get<int64_t>();
  shift["note"] = note.empty() ? json(nullptr) : json(note);
  resources::save(app, c, tenant, kShifts, id, shift);
  if (variance != 0) {
    auto st = c.prepare(
        "SELECT id FROM records WHERE tenant_id=? AND resource='master/payment-methods' AND "
        "json_extract(body,'$.type')='cash' AND deleted_at IS NULL ORDER BY id LIMIT 1");
    st.binds(tenant);
    if (!st.step()) fail(422, "There is no cash account to post the difference to.", "no_cash_account");
    int64_t cash = st.getInt(0);
    books::Posting posting(app, c, tenant);
    books::Ref ref{kShifts, id, "SHIFT-" + std::to_string(id), localDate(c, tenant, app.nowEpoch())};
    // The two legs are equal and opposite, so the posting balances. The cash account is the first
    // live cash payment method, by id.
    posting.post(ref, {{books::acct::kMoney, cash, variance}, {books::acct::kCashOverShort, 0, -variance}});
    posting.flush();
  }
  return *resources::load(c, tenant, kShifts, id);
}

json withDetail(db::Connection& c, int64_t tenant, json shift, const std::string& now) {
  // A closed shift is summed up to its closing stamp, and an open one up to now.
  std::string until = shift["closed_at"].is_string() ? shift["closed_at"].get<std::string>() : now;
  shift["summary"] = summaryOf(figuresOf(c, tenant, shift, until));
  return shift;
}

Response listShifts(Ctx& ctx) {
  ctx.require("pos.view");
  std::string where = "tenant_id=? AND resource=? AND deleted_at IS NULL";
  std::vector<std::string> args;
  if (auto v = ctx.q("operator_id")) {
    auto id = util::intOrNull(json(*v));
    // The value is tried as a plain integer, then as JSON text. Only an integer or -1 goes into
    // the SQL text, never the raw query value.
    if (!id) id = util::intOrNull(json::parse(*v, nullptr, false));
    where += " AND CAST(json_extract(body,'$.operator_id') AS INTEGER)=" + std::to_string(id.value_or(-1));
  }
  if (auto v = ctx.q("status")) {
    where += " AND status=?";
    args.push_back(*v);
  }
  // Date filters apply to doc_date, which comes from opened_on, and both ends are inclusive.
  for (const auto& [key, op] : {std::pair{"date_from", ">="}, std::pair{"date_to", "<="}}) {
    if (auto v = ctx.q(key)) {
      if (!isDate(json(*v))) failFields({{key, {"The date must be a date (YYYY-MM-DD)."}}});
      where += std::string(" AND doc_date") + op + "?";
      args.push_back(*v);
    }
  }
  // per_page defaults to 100 and is held between 1 and 1000. A page below 1 becomes 1.
  int64_t perPage = std::clamp<int64_t>(util::intOrNull(json(ctx.q("per_page").value_or("100"))).value_or(100), 1, 1000);
  int64_t page = std::max<int64_t>(1, util::intOrNull(json(ctx.q("page").value_or("1"))).value_or(1));
  auto lease = ctx.app.db.reader();
  auto bind = [&](db::Statement& st) {
    st.bind(1, ctx.tenant()).bind(2, std::string(kShifts));
    // Placeholders 1 and 2 are tenant and resource; the filter values follow from 3 in the order
    // they were added.
    for (size_t i = 0; i < args.size(); ++i) st.bind(static_cast<int>(i) + 3, args[i]);
  };
  auto agg = lease->prepare(
      "SELECT COUNT(*), SUM(status='open'), SUM(CAST(ROUND(json_extract(body,'$.variance')*100) AS INTEGER)) FROM records "
      "WHERE " +
      where);
  bind(agg);
  agg.step();
  int64_t total = agg.getInt(0), open = agg.getInt(1), variance = agg.getInt(2);
  auto st = lease->prepare("SELECT body FROM records WHERE " + where +
                           " ORDER BY json_extract(body,'$.opened_at') DESC, id DESC LIMIT ? OFFSET ?");
  bind(st);
  // LIMIT and OFFSET take the two placeholders after the filters. Page 3 at 100 per page skips 200
  // rows.
  st.bind(static_cast<int>(args.size()) + 3, perPage).bind(static_cast<int>(args.size()) + 4, (page - 1) * perPage);
  json rows = json::array();
  while (st.step()) {
    json s = json::parse(st.getView(0));
    // Movement lists are left out of the list rows; showShift returns them in full.
    s.erase("cash_movements");
    rows.push_back(std::move(s));
  }
  json aggregate = {{"count", total}, {"open_count", open}, {"total_variance", money::rupees(variance)}};
  // On page 2 with 100 per page and 30 rows, from is 101 and to is 130. An empty page gives 0 and
  // 0.
  int64_t from = rows.empty() ? 0 : (page - 1) * perPage + 1;
  json out = {{"data", rows},
              {"current_page", page},
              {"per_page", perPage},
              {"total", total},
              {"last_page", std::max<int64_t>(1, (total + perPage - 1) / perPage)},
              {"from", from},
              {"to", rows.empty() ? 0 : from + static_cast<int64_t>(rows.size()) - 1},
              {"aggregate", aggregate}};
  return Response::json({{"data", out}, {"aggregate", aggregate}});
}

Response showShift(Ctx& ctx) {
  ctx.require("pos.view");
  auto lease = ctx.app.db.reader();
  return Response::data(withDetail(*lease, ctx.tenant(), loadShift(*lease, ctx.tenant(), ctx.idParam()), ctx.app.stamp()));
}

// The operator opens their own shift; outside a rostered window it is refused while enforced.
Response openShift(Ctx& ctx) {
  ctx.require("pos.create");
  FieldErrors errs;
  int64_t floatPaise = amountIn(ctx.body(), "opening_float", errs, "The opening float");
  errs.raiseIfAny();
  const auto& p = ctx.principal();
  auto r = ctx.write([&](db::Connection& c) {
    // The schedule is read inside the write, so the roster check and the one-open-shift check see
    // the same data as the insert.
    Schedule s = scheduleOf(ctx.app, c, ctx.tenant(), p.userId, bypasses(ctx));
    if (s.enforced && !s.bypass && !s.window) fail(422, "You are not rostered to a shift window now.", "outside_shift_window");
    return Response::data(newShift(ctx.app, c, ctx.tenant(), p.userId, p.name, floatPaise,
                                   ctx.body().value("device_label", json()), ctx.app.nowEpoch()),
                          201);
  });
  ctx.app.bump(ctx.tenant(), kShifts);
  return r;
}

// The operator's own shift, or any shift for a holder of `pos.shift_manage`.
json ownShift(Ctx& ctx, db::Connection& c) {
  json shift = loadShift(c, ctx.tenant(), ctx.idParam());
  // Anyone else's shift needs pos.shift_manage; require ends the request without it.
  if (shift["operator_id"].get<int64_t>() != ctx.principal().userId) ctx.require("pos.shift_manage");
  return shift;
}

Response movement(Ctx& ctx) {
  ctx.require("pos.create");
  auto r = ctx.write([&](db::Connection& c) {
    return Response::data(addMovement(ctx.app, c, ctx.tenant(), ownShift(ctx, c), ctx.body()), 201);
  });
  ctx.app.bump(ctx.tenant(), kShifts);
  return r;
}

Response close(Ctx& ctx, bool force) {
  // A force-close needs pos.shift_manage and may load any shift. A plain close goes through
  // ownShift.
  ctx.require(force ? "pos.shift_manage" : "pos.create");
  FieldErrors errs;
  // A missing count gets "required", and then amountIn adds "must be 0 or more" for the same
  // field.
  if (!ctx.body().contains("counted_cash") || ctx.body()["counted_cash"].is_null())
    errs.add("counted_cash", "Counted cash is required.");
  int64_t counted = amountIn(ctx.body(), "counted_cash", errs, "Counted cash");
  std::string note = noteOf(ctx.body(), errs);
  errs.raiseIfAny();
  auto r = ctx.write([&](db::Connection& c) {
    json shift = force ? loadShift(c, ctx.tenant(), ctx.idParam()) : ownShift(ctx, c);
    json closed = closeShift(ctx.app, c, ctx.tenant(), shift, counted, note, ctx.principal());
    return Response::data(withDetail(c, ctx.tenant(), closed, ctx.app.stamp()));
  });
  ctx.app.bump(ctx.tenant(), kShifts);
  return r;
}

// Operators for the filters and the roster.
Response users(Ctx& ctx) {
  ctx.require("pos.view");
  auto lease = ctx.app.db.reader();
  // Suspended users are left out. Rows are sorted by name, then id.
  auto st = lease->prepare("SELECT id, name, email, is_owner FROM users WHERE tenant_id=? AND is_suspended=0 ORDER BY name, id");
  st.binds(ctx.tenant());
  json rows = json::array();
  while (st.step()) {
    rows.push_back({{"id", st.getInt(0)}, {"name", st.getText(1)}, {"email", st.getText(2)}, {"is_owner", st.getInt(3) != 0}});
  }
  int64_t n = static_cast<int64_t>(rows.size());
  // Everything comes back as a single page. per_page is at least 1, so an empty list still gives a
  // valid page size.
  return Response::data({{"data", rows},
                         {"current_page", 1},
                         {"last_page", 1},
                         {"per_page", std::max<int64_t>(n, 1)},
                         {"total", n},
                         {"from", n ? 1 : 0},
                         {"to", n}});
}

}  // namespace

void declareFamilies() {
  resources::declare({.name = kTemplates,
                      .permission = "pos",
                      .writable = true,
                      .columns =
                          [](const json& b) {
                            resources::Columns c;
                            c.status = b.value("is_active", true) ? "active" : "inactive";
                            c.search = util::lower(util::textOr(b.value("name", json()), ""));
                            return c;
                          },
                      .validate = validateTemplate,
                      .inUse = [](db::Connection& c, int64_t tenant, int64_t id) -> std::optional<std::string> {
                        auto st = c.prepare(
                            "SELECT 1 FROM records WHERE tenant_id=? AND resource=? AND deleted_at IS NULL AND "
                            "CAST(json_extract(body,'$.shift_template_id') AS INTEGER)=? LIMIT 1");
                        st.binds(tenant, kAssignments, id);
                        if (st.step()) return "Users are still rostered to this shift window. Remove their assignments first.";
                        return std::nullopt;
                      },
                      .writePermission = "pos.schedule_manage",
                      .written = templateWritten});
  resources::declare({.name = kAssignments,
                      .permission = "pos",
                      .writable = true,
                      .idLists = {{"user_id", "CAST(json_extract(body, '$.user_id') AS INTEGER) IN (%s)"}},
                      .columns =
                          [](const json& b) {
                            resources::Columns c;
                            c.status = b.value("is_active", true) ? "active" : "inactive";
                            c.search = util::lower(b.contains("user") ? util::textOr(b["user"].value("name", json()), "") : "");
                            return c;
                          },
                      .validate = validateAssignment,
                      .writePermission = "pos.schedule_manage",
                      .owned = {"user", "template"},
                      .written = assignmentWritten});
  // Shifts are declared with no validation or write hook of their own. Opening, movements and
  // closing go through the routes below.
  resources::declare({.name = kShifts, .permission = "pos", .columns = [](const json& b) {
                        resources::Columns c;
                        c.docDate = util::textOr(b.value("opened_on", json()), "");
                        c.status = util::textOr(b.value("status", json()), "open");
                        c.search = util::lower(util::textOr(b.value("operator_name", json()), ""));
                        return c;
                      }});
}

void registerRoutes(App& app) {
  auto& r = app.router;
  r.get("sales/pos/context", context);
  r.get("sales/pos/shifts", listShifts);
  r.post("sales/pos/shifts/open", openShift);
  r.get("sales/pos/shifts/:id", showShift);
  r.post("sales/pos/shifts/:id/cash-movements", movement);
  r.post("sales/pos/shifts/:id/close", [](Ctx& ctx) { return close(ctx, false); });
  r.post("sales/pos/shifts/:id/force-close", [](Ctx& ctx) { return close(ctx, true); });
  r.get("admin/users", users);
}

json openForTest(App& app, const json& spec) {
  // The tenant defaults to 1. The user is found by id or by email, ignoring case.
  int64_t tenant = spec.value("tenant_id", int64_t{1});
  json out;
  app.db.write([&](db::Connection& c) {
    auto st = c.prepare("SELECT id, name FROM users WHERE tenant_id=? AND (id=? OR lower(email)=lower(?))");
    st.binds(tenant, spec.value("user_id", int64_t{0}), spec.value("email", std::string()));
    if (!st.step()) fail(422, "pos_shift: no such user");
    int64_t user = st.getInt(0);
    std::string name = st.getText(1);
    // opened_minutes_ago moves the opening back by that many minutes, so earlier POS invoices fall
    // inside the shift.
    int64_t opened = app.nowEpoch() - spec.value("opened_minutes_ago", int64_t{0}) * 60;
    json shift = newShift(app, c, tenant, user, name, money::toPaise(spec.value("opening_float", 0.0)),
                          spec.value("device_label", json("Counter")), opened);
    // Each movement is added to the shift returned by the one before, so ids count up in the given
    // order.
    for (const auto& m : spec.value("cash_movements", json::array())) shift = addMovement(app, c, tenant, shift, m);
    out = shift;
  });
  app.bump(tenant, kShifts);
  return out;
}

}  // namespace tulvar::shifts
