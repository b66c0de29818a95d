// Support tickets of the signed-in user: listing with replies, reporting an issue, replying.
// Each user sees only the tickets they opened themselves. With the developer controls on, a
// support reply can be posted so that the client's conversation and unread marks can be tried.
#include "support/support.h"

#include <string_view>

namespace tulvar {

namespace {

// Limits count characters as measured by utf8Length, so a subject of 200 accented letters passes
// even though it takes more than 200 bytes.
constexpr size_t kMaxSubject = 200;
constexpr size_t kMaxMessage = 5000;
// The limit applies to the decoded screenshot bytes, not to the length of its Base64 text, so 2
// MiB decoded is about 2.8 MB of text.
constexpr size_t kMaxScreenshotBytes = size_t{2} * 1024 * 1024;

// Accepted ticket types. createTicket rejects any other value, including a missing type, which
// reads as the empty string.
const std::set<std::string>& types() {
  static const std::set<std::string> t = {"bug", "suggestion", "feature_request", "support"};
  return t;
}

// Used both to filter listTickets and to validate a status set by a support reply.
const std::set<std::string>& statuses() {
  static const std::set<std::string> s = {"open", "in_progress", "resolved", "closed"};
  return s;
}

// Characters, not bytes: the limits are what the user typed.
size_t utf8Length(std::string_view s) {
  size_t n = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a three-byte letter
  // such as 'ṇ' counts once.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string trim(const std::string& s) {
  // Whitespace here means only space, tab, carriage return and newline; a text made of nothing
  // else trims to empty.
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// The decoded size of a Base64 text, or npos when it is not Base64.
size_t base64Size(const std::string& s) {
  // Base64 without line breaks comes in whole groups of four characters, so any other length is
  // refused outright.
  if (s.empty() || s.size() % 4 != 0) return std::string::npos;
  size_t pad = 0;
  // Padding may sit only in the last two positions, and once an '=' has been seen no further
  // letter may follow; an '=' anywhere else, or any other character, refuses the text.
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alnum || c == '+' || c == '/') {
      if (pad) return std::string::npos;
    } else if (c == '=' && i >= s.size() - 2) {
      ++pad;
    } else {
      return std::string::npos;
    }
  }
  // Each group of four characters gives three bytes, less one per '='. An 8-character text ending
  // in '==' decodes to 6 - 2 = 4 bytes.
  return s.size() / 4 * 3 - pad;
}

// Stored stamps are "YYYY-MM-DD HH:MM:SS.ffffff" UTC; answers use ISO 8601 with a zone so that
// every client reads the same instant.
std::string iso(const std::string& stamp) {
  // Shorter stamps pass through unchanged. Otherwise the date, a 'T', the time to whole seconds
  // and a 'Z' are joined, and the fraction is dropped.
  if (stamp.size() < 19) return stamp;
  return stamp.substr(0, 10) + "T" + stamp.substr(11, 8) + "Z";
}

// A missing field reads as null and so as empty, which gives the 'required' error; a non-text
// value gets only the 'must be text' error. The limit is checked after trimming, and the trimmed
// text is returned even when an error was added.
std::string requiredText(const json& body, const char* field, const char* label, size_t max, FieldErrors& errs) {
  const json& v = body.contains(field) ? body[field] : json();
  if (!v.is_null() && !v.is_string()) {
    errs.add(field, std::string("The ") + label + " must be text.");
    return {};
  }
  std::string text = trim(util::textOr(v, ""));
  if (text.empty()) {
    errs.add(field, std::string("The ") + label + " is required.");
  } else if (utf8Length(text) > max) {
    errs.add(field, std::string("The ") + label + " may not be longer than " + std::to_string(max) + " characters.");
  }
  return text;
}

std::string optionalText(const json& body, const char* field, size_t max, FieldErrors& errs) {
  // Absent or null yields an empty string with no error. Unlike requiredText, the text is neither
  // trimmed nor checked for emptiness.
  if (!body.contains(field) || body[field].is_null()) return {};
  if (!body[field].is_string()) {
    errs.add(field, "This field must be text.");
    return {};
  }
  std::string text = body[field].get<std::string>();
  if (utf8Length(text) > max) errs.add(field, "This field may not be longer than " + std::to_string(max) + " characters.");
  return text;
}

json repliesOf(db::Connection& c, int64_t ticketId) {
  // Replies come back in insertion order, oldest first.
  auto st = c.prepare("SELECT side, message, created_at FROM support_replies WHERE ticket_id=? ORDER BY id");
  st.binds(ticketId);
  json out = json::array();
  while (st.step()) {
    out.push_back({{"side", st.getText(0)}, {"message", st.getText(1)}, {"created_at", iso(st.getText(2))}});
  }
  return out;
}

// ticketOf reads these columns by position, so the two must change together. The screenshot itself
// is never sent back, only whether one exists.
constexpr const char* kTicketColumns =
    "id, type, subject, message, status, created_at, close_reason, page_url, browser_info, screen_size, devtools_open, "
    "screenshot IS NOT NULL";

json ticketOf(db::Connection& c, db::Statement& st) {
  int64_t id = st.getInt(0);
  // Each ticket runs its own replies query, so listing N tickets costs N + 1 queries.
  return {{"id", id},
          {"type", st.getText(1)},
          {"subject", st.getText(2)},
          {"message", st.getText(3)},
          {"status", st.getText(4)},
          {"created_at", iso(st.getText(5))},
          {"close_reason", st.isNull(6) ? json() : json(st.getText(6))},
          {"page_url", st.getText(7)},
          {"browser_info", st.getText(8)},
          {"screen_size", st.getText(9)},
          {"devtools_open", st.getInt(10) != 0},
          {"has_screenshot", st.getInt(11) != 0},
          {"replies", repliesOf(c, id)}};
}

// The user's own ticket, or 404: other users' tickets do not exist for them.
json ownTicket(db::Connection& c, const Principal& p, int64_t id) {
  // Matching on tenant and user as well as id makes another user's ticket indistinguishable from
  // one that does not exist.
  auto st = c.prepare(std::string("SELECT ") + kTicketColumns + " FROM support_tickets WHERE id=? AND tenant_id=? AND user_id=?");
  st.binds(id, p.tenantId, p.userId);
  if (!st.step()) fail(404, "Ticket not found.", "not_found");
  return ticketOf(c, st);
}

Response listTickets(Ctx& ctx) {
  auto status = ctx.q("status");
  // An absent status lists every ticket; an unknown one is refused before any query runs.
  if (status && !statuses().count(*status)) {
    failFields({{"status", {"The status must be open, in_progress, resolved or closed."}}});
  }
  const Principal& p = ctx.principal();
  auto lease = ctx.app.db.reader();
  // The status is bound twice. When it is absent, the first placeholder is NULL and the filter is
  // off. The newest tickets come first.
  auto st = lease->prepare(std::string("SELECT ") + kTicketColumns +
                           " FROM support_tickets WHERE tenant_id=? AND user_id=? AND (? IS NULL OR status=?)"
                           " ORDER BY id DESC");
  st.binds(p.tenantId, p.userId, status, status);
  json tickets = json::array();
  while (st.step()) tickets.push_back(ticketOf(*lease, st));
  return Response::data({{"tickets", tickets}});
}

Response createTicket(Ctx& ctx) {
  const json& b = ctx.body();
  if (!b.is_object()) fail(422, "The request body must be a JSON object.");
  // All field errors are collected and raised together by raiseIfAny, so the client sees every
  // problem at once.
  FieldErrors errs;
  // A missing or non-text type reads as the empty string, which is not in the type set.
  std::string type = util::textOr(b.value("type", json()), "");
  if (!types().count(type)) errs.add("type", "The type must be bug, suggestion, feature_request or support.");
  std::string subject = requiredText(b, "subject", "subject", kMaxSubject, errs);
  std::string message = requiredText(b, "message", "message", kMaxMessage, errs);
  std::string pageUrl = optionalText(b, "page_url", 2048, errs);
  std::string browser = optionalText(b, "browser_info", 255, errs);
  std::string screen = optionalText(b, "screen_size", 32, errs);
  bool devtools = false;
  if (b.contains("devtools_open") && !b["devtools_open"].is_null()) {
    if (b["devtools_open"].is_boolean())
      devtools = b["devtools_open"].get<bool>();
    else
      errs.add("devtools_open", "This field must be true or false.");
  }
  std::optional<std::string> screenshot;
  if (b.contains("screenshot") && !b["screenshot"].is_null()) {
    const json& shot = b["screenshot"];
    // A non-text value is treated like invalid Base64. The stored screenshot is the Base64 text as
    // sent, not decoded bytes.
    size_t bytes = shot.is_string() ? base64Size(shot.get<std::string>()) : std::string::npos;
    if (bytes == std::string::npos) {
      errs.add("screenshot", "The screenshot must be Base64 image content.");
    } else if (bytes > kMaxScreenshotBytes) {
      errs.add("screenshot", "The screenshot may not be larger than 2 MB.");
    } else {
      screenshot = shot.get<std::string>();
    }
  }
  errs.raiseIfAny();
  const Principal& p = ctx.principal();
  // New tickets always start as open. The answer re-reads the row through ownTicket, so it has the
  // same shape as a listed ticket, and comes with 201.
  return ctx.write([&](db::Connection& c) {
    c.prepare(
         "INSERT INTO support_tickets (tenant_id, user_id, type, subject, message, status, page_url, browser_info, "
         "screen_size, devtools_open, screenshot, created_at, updated_at) VALUES (?,?,?,?,?,'open',?,?,?,?,?,?,?)")
        .binds(p.tenantId, p.userId, type, subject, message, pageUrl, browser, screen, int64_t{devtools ? 1 : 0}, screenshot,
               ctx.app.stamp(), ctx.app.stamp())
        .run();
    return Response::data(ownTicket(c, p, c.lastInsertId()), 201);
  });
}

// The side is "user" when the ticket's owner replies and "owner" for a support reply. `owner` is
// whose ticket it must be, which for a user reply is the caller.
Response addReply(Ctx& ctx, const std::string& side, const Principal& owner) {
  const json& b = ctx.body();
  if (!b.is_object()) fail(422, "The request body must be a JSON object.");
  FieldErrors errs;
  std::string message = requiredText(b, "message", "message", kMaxMessage, errs);
  errs.raiseIfAny();
  int64_t id = ctx.idParam();
  return ctx.app.db.write([&](db::Connection& c) {
    // Reading the ticket inside the write both checks ownership and gives its current status; only
    // the user side is refused on a closed ticket.
    json ticket = ownTicket(c, owner, id);
    if (side != "owner" && ticket["status"] == "closed") fail(422, "This ticket is closed.", "ticket_closed");
    std::string now = ctx.app.stamp();
    c.prepare("INSERT INTO support_replies (ticket_id, side, message, created_at) VALUES (?,?,?,?)")
        .binds(id, side, message, now)
        .run();
    // A support answer may also move the ticket on (for trying out closed tickets).
    if (side == "owner" && b.contains("status")) {
      // Only support replies may change the status, and an unknown status fails the request with
      // 422. A close_reason absent from the body sets the stored one to null.
      std::string status = util::textOr(b["status"], "");
      if (!statuses().count(status)) fail(422, "Unknown status.");
      c.prepare("UPDATE support_tickets SET status=?, close_reason=? WHERE id=?")
          .binds(status, b.contains("close_reason") ? std::optional(util::textOr(b["close_reason"], "")) : std::nullopt, id)
          .run();
    }
    // Every reply, from either side, sets updated_at to the same stamp as the reply itself.
    c.prepare("UPDATE support_tickets SET updated_at=? WHERE id=?").binds(now, id).run();
    return Response::data(ownTicket(c, owner, id), 201);
  });
}

Response userReply(Ctx& ctx) { return addReply(ctx, "user", ctx.principal()); }

// Developer control: answer a ticket as support. The ticket's owner is looked up by id alone.
Response supportReply(Ctx& ctx) {
  int64_t id = ctx.idParam();
  Principal owner;
  {
    // The owner is read in its own block, so the read lease is given back before addReply takes
    // the write connection.
    auto lease = ctx.app.db.reader();
    auto st = lease->prepare("SELECT tenant_id, user_id FROM support_tickets WHERE id=?");
    st.binds(id);
    if (!st.step()) fail(404, "Ticket not found.", "not_found");
    owner.tenantId = st.getInt(0);
    owner.userId = st.getInt(1);
  }
  return addReply(ctx, "owner", owner);
}

}  // namespace

void registerSupportRoutes(App& app) {
  auto& r = app.router;
  r.get("support/tickets", listTickets);
  r.post("support/tickets", createTicket);
  r.post("support/tickets/:id/replies", userReply);
  // The developer route exists only when devOutbox or faults is set in the configuration;
  // otherwise posting to it finds no route.
  if (app.cfg.devOutbox || app.cfg.faults) r.post("__dev/support/tickets/:id/replies", supportReply, {false});
}

}  // namespace tulvar
