// Operators: the login at the start of an interactive run, the rights to edit the parameter tables, the
// audit stamp of a changed row, and the shared retries of appends and locks.
//
// The operator table `OPR` ("OPER.DBF", order 1 on NPP) holds one row per operator; the run's operator is
// the row locked at login, and it stays locked until the program ends, so one operator code works on one
// workstation at a time. `PASS` holds the password as an Argon2id hash in its text form ("$argon2id$...");
// an older installation's value transformed character by character (MYCODER) is still admitted and is
// replaced by a hash at the first successful login, or at once when it can be decoded. Passwords live only
// in buffers that are wiped as soon as the check is over; they are never shown or logged.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/value/value.hpp"

namespace tarvel::dbf {
class Area;
class AppendHold;
}  // namespace tarvel::dbf

namespace tarvel::ui {
struct PTTABLE;
}

namespace tarvel::shell {

// `CHOPER`: the login; true when an operator was chosen, locked and admitted.
bool CHOPER(int last_operator, bool data_elsewhere);
// F2 of the operator list: a row for the next free operator code (the automatic operator 0's row first when
// it is missing), current and locked. Its code; -1 when every code up to 99 is taken, 0 when no row could be
// added.
int add_operator_row();
// `EDITOPER`: key handler of the operator list.
void EDITOPER(int key, ui::PTTABLE& t);
// `GETPASS2`: the password dialog for the locked current `OPR` row; true when the operator is admitted.
bool GETPASS2();
// `MYCODER`: the older installations' transform of a password (compared with their stored values only).
std::string MYCODER(std::string_view text);
// `FLAT2RUS`: Latin letters typed in the wrong layout become the Cyrillic letters of the same keys, with
// their case; a capital "N" becomes "№".
std::string FLAT2RUS(std::string_view text);
// `FEDIT`/`FEDIT2`: whether the current operator may edit the table of `alias`; FEDIT2 gives the rights
// group then, else 0.
bool FEDIT(std::string_view alias = "#");
int FEDIT2(std::string_view alias = "#");
// `PEDITZAP`: stamps the current row of `alias` with the operator, the date and the time (the caller holds
// the row's lock).
void PEDITZAP(std::string_view alias);
// `ADDREC`: appends a row to `alias`, ten tries a tenth of a second apart, then asks whether to go on.
bool ADDREC(std::string_view alias);
// `MYLOCK`: locks the file ("f") or the current row ("r") of `alias`, retrying like ADDREC.
bool MYLOCK(std::string_view alias, std::string_view mode);

// A row that a save adds under its key is added once, whatever other workstations save meanwhile.
// `take_append_hold` takes the hold of the appends of the area's table (dbf::AppendHold: until it goes, no other
// workstation appends to the table or looks again for a row it would add), with ADDREC's tries and question;
// true once held.
bool take_append_hold(dbf::AppendHold& hold, const dbf::Area& area);
// `add_once`: ADDREC for a row of `key` in the controlling order of `a`, which the caller sought and missed.
// Under the hold the key is sought again, and a row found is decided on under its lock (dbf::Area::lock_sought).
// Found (another workstation added the row meanwhile): the hold goes and the area stands on that row, locked
// when it could be, for the caller to lock and change as a row that was there. Not found: a
// row is appended, `fill` puts its fields (the key's too), the row is committed (its keys in the orders) and
// only then the hold goes; the row stays current and locked. Failed: no hold or no row after ADDREC's tries
// and question (nothing is held between two tries), or the row could not be written (told by the error
// channel).
enum class AddOnce { Added, Found, Failed };
AddOnce add_once(dbf::Area* a, const Value& key, const std::function<void()>& fill);
// A row of `key` sought in the controlling order of `a` to be changed: Found, the area on it and the row locked,
// decided on under the lock (dbf::Area::lock_sought); Held, found and held by another workstation; Missing, not
// there, or gone under the lock (a save that a gone writer left half made went back).
enum class Sought { Found, Held, Missing };
Sought seek_locked(dbf::Area* a, const Value& key);

// Password hashes: the stored text form of a password, and its check. `hash_password` gives "" when the
// library fails.
std::string hash_password(std::string_view password);
bool is_password_hash(std::string_view stored);
bool verify_password(std::string_view stored, std::string_view password);
// Replaces every stored value of the older transform that can be decoded by its hash (rows held by a
// working operator are left for their own login). Returns how many were replaced.
int upgrade_legacy_passwords();
// The seconds to wait after `failures` wrong passwords in a row.
int failure_wait_seconds(int failures);

// After the operators' table `file` was made anew by the error box: the automatic operator 0 and operator 1
// "Администратор" in rights group 1, whose password is asked at once (never an administrator without one,
// which would let anyone add operators). Nothing is added when the table already has an administrator with
// a password. False when the rows could not be written (told).
bool seed_new_operators(const std::string& file);

// Installs the login as the interactive run's login (see startup.hpp).
void install_login();

}  // namespace tarvel::shell
