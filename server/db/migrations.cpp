// Numbered schema migrations. Append new steps at the end; never edit a step that has shipped.
#include <array>
#include <string>

#include "db/sqlite.h"

namespace tulvar::db {

namespace {

// Business documents and masters live in one table: the queried fields are real columns (indexed),
// the whole record is kept as JSON in `body` and a list-sized copy (no line items) in `row`.
constexpr std::array<const char*, 10> kMigrations = {
    R"SQL(
CREATE TABLE tenants (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  timezone TEXT NOT NULL DEFAULT 'Asia/Kolkata',
  created_at TEXT NOT NULL
);
CREATE TABLE users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tenant_id INTEGER NOT NULL REFERENCES tenants(id),
  name TEXT NOT NULL,
  email TEXT,
  phone TEXT,
  password_hash TEXT,
  is_owner INTEGER NOT NULL DEFAULT 0,
  permissions TEXT NOT NULL DEFAULT '[]',
  roles TEXT NOT NULL DEFAULT '[]',
  back_date_limit INTEGER,
  future_date_limit INTEGER,
  login_from TEXT,
  login_to TEXT,
  login_days TEXT,
  is_suspended INTEGER NOT NULL DEFAULT 0,
  two_factor_enabled INTEGER NOT NULL DEFAULT 0,
  preferred_otp_channel TEXT NOT NULL DEFAULT 'email',
  preferences TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX users_email ON users(lower(email));
CREATE INDEX users_phone ON users(phone);
CREATE TABLE sessions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tenant_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL REFERENCES users(id),
  device_name TEXT NOT NULL,
  ip_address TEXT NOT NULL,
  access_hash TEXT NOT NULL UNIQUE,
  access_expires_at INTEGER NOT NULL,
  refresh_hash TEXT UNIQUE,
  refresh_expires_at INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  last_used_at TEXT NOT NULL,
  revoked_at TEXT
);
CREATE TABLE one_time_codes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  purpose TEXT NOT NULL,
  tenant_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  channel TEXT NOT NULL,
  code_hash TEXT NOT NULL,
  challenge_hash TEXT,
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  used INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX one_time_codes_user ON one_time_codes(user_id, purpose);
CREATE TABLE tokens (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL,
  token_hash TEXT NOT NULL UNIQUE,
  tenant_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE dev_outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  created_at TEXT NOT NULL,
  channel TEXT NOT NULL,
  recipient TEXT NOT NULL,
  subject TEXT NOT NULL,
  body TEXT NOT NULL
);
CREATE TABLE settings (
  tenant_id INTEGER NOT NULL,
  grp TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (tenant_id, grp)
);
CREATE TABLE records (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  resource TEXT NOT NULL,
  tenant_id INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  doc_date TEXT,
  party_id INTEGER,
  warehouse_id INTEGER,
  status TEXT,
  amount REAL,
  number TEXT,
  search TEXT NOT NULL DEFAULT '',
  created_by INTEGER,
  body TEXT NOT NULL,
  row TEXT NOT NULL
);
CREATE INDEX records_list ON records(tenant_id, resource, doc_date DESC, id DESC);
CREATE INDEX records_sync ON records(tenant_id, resource, updated_at, id);
CREATE INDEX records_party ON records(tenant_id, resource, party_id);
CREATE INDEX records_number ON records(tenant_id, resource, number);
CREATE TABLE deletions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tenant_id INTEGER NOT NULL,
  resource TEXT NOT NULL,
  resource_id INTEGER NOT NULL,
  deleted_at TEXT NOT NULL
);
CREATE INDEX deletions_feed ON deletions(tenant_id, id);
CREATE TABLE idempotency (
  tenant_id INTEGER NOT NULL,
  method TEXT NOT NULL,
  path TEXT NOT NULL,
  key TEXT NOT NULL,
  body_hash TEXT NOT NULL,
  status INTEGER NOT NULL,
  response TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, method, path, key)
);
CREATE TABLE sequences (
  tenant_id INTEGER NOT NULL,
  doc_type TEXT NOT NULL,
  financial_year TEXT NOT NULL,
  prefix TEXT NOT NULL,
  padding INTEGER NOT NULL DEFAULT 4,
  next_number INTEGER NOT NULL DEFAULT 1,
  PRIMARY KEY (tenant_id, doc_type, financial_year)
);
CREATE TABLE stock (
  tenant_id INTEGER NOT NULL,
  item_id INTEGER NOT NULL,
  warehouse_id INTEGER NOT NULL,
  qty REAL NOT NULL DEFAULT 0,
  PRIMARY KEY (tenant_id, item_id, warehouse_id)
);
CREATE TABLE stock_moves (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tenant_id INTEGER NOT NULL,
  item_id INTEGER NOT NULL,
  warehouse_id INTEGER NOT NULL,
  qty REAL NOT NULL,
  type TEXT NOT NULL,
  reference_type TEXT NOT NULL,
  reference_id INTEGER NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX stock_moves_item ON stock_moves(tenant_id, item_id, id);
CREATE TABLE meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)SQL",
    // Step 2: the idempotency purge scans by age.
    R"SQL(
CREATE INDEX idempotency_age ON idempotency(created_at);
)SQL",
    // Step 3: list aggregates group by payment account; reading it out of the JSON was too slow.
    R"SQL(
ALTER TABLE records ADD COLUMN method_id INTEGER;
UPDATE records SET method_id = CAST(json_extract(body, '$.payment_method_id') AS INTEGER)
  WHERE json_extract(body, '$.payment_method_id') IS NOT NULL;
)SQL",
    // Step 4: support tickets reported from the help drawer, with their conversation.
    R"SQL(
CREATE TABLE support_tickets (
  id INTEGER PRIMARY KEY,
  tenant_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  type TEXT NOT NULL,
  subject TEXT NOT NULL,
  message TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'open',
  close_reason TEXT,
  page_url TEXT NOT NULL DEFAULT '',
  browser_info TEXT NOT NULL DEFAULT '',
  screen_size TEXT NOT NULL DEFAULT '',
  devtools_open INTEGER NOT NULL DEFAULT 0,
  screenshot TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX support_tickets_user ON support_tickets(tenant_id, user_id, id);
CREATE TABLE support_replies (
  id INTEGER PRIMARY KEY,
  ticket_id INTEGER NOT NULL REFERENCES support_tickets(id),
  side TEXT NOT NULL,
  message TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX support_replies_ticket ON support_replies(ticket_id, id);
)SQL",
    // A first sync pull is bounded by document date: the sync index carries it, so counting the
    // rest of the pull needs no row reads.
    R"SQL(
DROP INDEX records_sync;
CREATE INDEX records_sync ON records(tenant_id, resource, updated_at, id, doc_date);
)SQL",
    // A keyed create leaves its key on the document it made, for good: a resend that comes after
    // the two-day key table has forgotten it is still answered from that document. `idem_request`
    // is "<method> <path> <body hash>", so a different request under the same key is told apart.
    R"SQL(
ALTER TABLE records ADD COLUMN idem_key TEXT;
ALTER TABLE records ADD COLUMN idem_request TEXT;
ALTER TABLE records ADD COLUMN idem_status INTEGER;
CREATE UNIQUE INDEX records_idem ON records(tenant_id, idem_key) WHERE idem_key IS NOT NULL;
)SQL",
    // The books: a posting journal in paise, running balances per account, and the stock ledger
    // in thousandths of a base unit with cost. Rebuilt from the documents at the next start.
    R"SQL(
DROP TABLE stock;
DROP TABLE stock_moves;
CREATE TABLE stock (
  tenant_id INTEGER NOT NULL,
  item_id INTEGER NOT NULL,
  warehouse_id INTEGER NOT NULL,
  qty INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (tenant_id, item_id, warehouse_id)
);
CREATE TABLE item_costs (
  tenant_id INTEGER NOT NULL,
  item_id INTEGER NOT NULL,
  qty INTEGER NOT NULL,
  value INTEGER NOT NULL,
  unit_cost INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, item_id)
);
CREATE TABLE stock_moves (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tenant_id INTEGER NOT NULL,
  item_id INTEGER NOT NULL,
  warehouse_id INTEGER NOT NULL,
  qty INTEGER NOT NULL,
  value INTEGER NOT NULL,
  unit_cost INTEGER NOT NULL,
  type TEXT NOT NULL,
  ref_family TEXT NOT NULL,
  ref_id INTEGER NOT NULL,
  ref_number TEXT,
  ref_date TEXT NOT NULL,
  created_at TEXT NOT NULL,
  reversed_at TEXT,
  reversal_of INTEGER
);
CREATE INDEX stock_moves_item ON stock_moves(tenant_id, item_id, ref_date, id);
CREATE INDEX stock_moves_ref ON stock_moves(tenant_id, ref_family, ref_id);
CREATE TABLE journal (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tenant_id INTEGER NOT NULL,
  doc_family TEXT NOT NULL,
  doc_id INTEGER NOT NULL,
  doc_number TEXT,
  doc_date TEXT NOT NULL,
  account TEXT NOT NULL,
  account_id INTEGER NOT NULL DEFAULT 0,
  amount INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  reversed_at TEXT
);
CREATE INDEX journal_doc ON journal(tenant_id, doc_family, doc_id);
CREATE INDEX journal_account ON journal(tenant_id, account, account_id, doc_date);
CREATE TABLE balances (
  tenant_id INTEGER NOT NULL,
  account TEXT NOT NULL,
  account_id INTEGER NOT NULL,
  amount INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, account, account_id)
);
DELETE FROM meta WHERE key = 'books';
)SQL",
    // Parties and walk-in buyers found by phone (the party drawer's check as the phone is typed).
    R"SQL(
CREATE INDEX records_phone ON records(tenant_id, resource, json_extract(body, '$.phone')) WHERE resource = 'master/parties';
CREATE INDEX records_walkin_phone ON records(tenant_id, json_extract(body, '$.customer_phone')) WHERE party_id IS NULL;
)SQL",
    // Less written per posting. Journal rows and stock moves are never deleted, so their ids need no
    // AUTOINCREMENT (which rewrites a counter row on every insert). The journal's account index is keyed by account id and date
    // only (then row id), so a document's one-of-a-kind heads (sales, tax, round-off, cost of goods: all id 0) land side by side
    // instead of one page each; a ledger filters the head by name. Balances are kept for accounts with an id only; they, stock
    // and item costs live in one b-tree each (no row id beside the key). The walk-in phone index holds sales only: masters (no
    // party either) were rewritten in it whenever a balance moved.
    R"SQL(
CREATE TABLE journal_kept (
  id INTEGER PRIMARY KEY,
  tenant_id INTEGER NOT NULL,
  doc_family TEXT NOT NULL,
  doc_id INTEGER NOT NULL,
  doc_number TEXT,
  doc_date TEXT NOT NULL,
  account TEXT NOT NULL,
  account_id INTEGER NOT NULL DEFAULT 0,
  amount INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  reversed_at TEXT
);
INSERT INTO journal_kept SELECT id, tenant_id, doc_family, doc_id, doc_number, doc_date, account, account_id, amount,
  created_at, reversed_at FROM journal;
DROP TABLE journal;
ALTER TABLE journal_kept RENAME TO journal;
CREATE INDEX journal_doc ON journal(tenant_id, doc_family, doc_id);
CREATE INDEX journal_account ON journal(tenant_id, account_id, doc_date);
CREATE TABLE stock_moves_kept (
  id INTEGER PRIMARY KEY,
  tenant_id INTEGER NOT NULL,
  item_id INTEGER NOT NULL,
  warehouse_id INTEGER NOT NULL,
  qty INTEGER NOT NULL,
  value INTEGER NOT NULL,
  unit_cost INTEGER NOT NULL,
  type TEXT NOT NULL,
  ref_family TEXT NOT NULL,
  ref_id INTEGER NOT NULL,
  ref_number TEXT,
  ref_date TEXT NOT NULL,
  created_at TEXT NOT NULL,
  reversed_at TEXT,
  reversal_of INTEGER
);
INSERT INTO stock_moves_kept SELECT id, tenant_id, item_id, warehouse_id, qty, value, unit_cost, type, ref_family, ref_id,
  ref_number, ref_date, created_at, reversed_at, reversal_of FROM stock_moves;
DROP TABLE stock_moves;
ALTER TABLE stock_moves_kept RENAME TO stock_moves;
CREATE INDEX stock_moves_item ON stock_moves(tenant_id, item_id, ref_date, id);
CREATE INDEX stock_moves_ref ON stock_moves(tenant_id, ref_family, ref_id);
CREATE TABLE balances_kept (
  tenant_id INTEGER NOT NULL,
  account TEXT NOT NULL,
  account_id INTEGER NOT NULL,
  amount INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, account, account_id)
) WITHOUT ROWID;
INSERT INTO balances_kept SELECT tenant_id, account, account_id, amount FROM balances WHERE account_id != 0;
DROP TABLE balances;
ALTER TABLE balances_kept RENAME TO balances;
CREATE TABLE stock_kept (
  tenant_id INTEGER NOT NULL,
  item_id INTEGER NOT NULL,
  warehouse_id INTEGER NOT NULL,
  qty INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (tenant_id, item_id, warehouse_id)
) WITHOUT ROWID;
INSERT INTO stock_kept SELECT tenant_id, item_id, warehouse_id, qty FROM stock;
DROP TABLE stock;
ALTER TABLE stock_kept RENAME TO stock;
CREATE TABLE item_costs_kept (
  tenant_id INTEGER NOT NULL,
  item_id INTEGER NOT NULL,
  qty INTEGER NOT NULL,
  value INTEGER NOT NULL,
  unit_cost INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, item_id)
) WITHOUT ROWID;
INSERT INTO item_costs_kept SELECT tenant_id, item_id, qty, value, unit_cost FROM item_costs;
DROP TABLE item_costs;
ALTER TABLE item_costs_kept RENAME TO item_costs;
DROP INDEX records_walkin_phone;
CREATE INDEX records_walkin_phone ON records(tenant_id, json_extract(body, '$.customer_phone'))
  WHERE party_id IS NULL AND resource IN ('sales/pos-invoices', 'sales/invoices');
)SQL",
    // A money account's transactions: its live lines, newest first, without reading the journal's rows
    // (the two columns of the condition are in the index too, or SQLite reads each row to check them).
    // A query for one document's money lines names journal_doc: this index would otherwise win there.
    R"SQL(
CREATE INDEX journal_money ON journal(tenant_id, account_id, doc_date, doc_family, doc_id, amount, account, reversed_at)
  WHERE account = 'money' AND reversed_at IS NULL;
)SQL",
};

}  // namespace

int migrate(Connection& c) {
  int version = 0;
  {
    // Handed back (reset) before the steps run: an open read would lock the tables a step drops.
    auto st = c.prepare("PRAGMA user_version");
    st.step();
    version = static_cast<int>(st.getInt(0));
  }
  for (size_t i = static_cast<size_t>(version); i < kMigrations.size(); ++i) {
    Transaction tx(c);
    c.exec(kMigrations[i]);
    c.exec("PRAGMA user_version = " + std::to_string(i + 1));
    tx.commit();
  }
  return static_cast<int>(kMigrations.size());
}

}  // namespace tulvar::db
