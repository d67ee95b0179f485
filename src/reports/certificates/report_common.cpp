#include "reports/certificates/report_common.hpp"

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/term/console.hpp"
#include "platform/value/vars.hpp"
#include "shell/finans.hpp"

namespace tarvel::reports::certificates {

std::string year_text() {
    const Value v = Vars::global().get("CSETYEAR");
    return v.is_text() ? v.text() : std::string();
}

std::string period_of(const std::string& year, int month) {
    return year + (month < 10 ? "0" : "") + std::to_string(month);
}

void progress_line(const std::string& name) {
    if (term::installed()) term::con().qout(name.substr(0, 48));
}

std::vector<Value> empty_row(std::size_t width) { return std::vector<Value>(width, Value(std::string())); }

std::string territory_name(dbf::Area* lpu, std::uint32_t row) {
    if (!lpu) return {};
    dbf::KeepPlace keep(lpu);
    lpu->go(row);
    if (lpu->eof()) return {};
    const Value t = shell::SEEKTER(static_cast<int>(fld::n(lpu, "NPP")));
    return t.is_text() ? t.text() : std::string();
}

}  // namespace tarvel::reports::certificates
