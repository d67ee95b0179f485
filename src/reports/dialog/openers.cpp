#include "reports/dialog/openers.hpp"

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/error.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/folders.hpp"
#include "shell/quiet.hpp"
#include "shell/year.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::reports {

namespace {

using dbf::ws;

std::string file_year() {
    for (const char* name : {"CFILEYEAR", "CSETYEAR"}) {
        Value v = Vars::global().get(name);
        if (v.is_text() && !v.text().empty()) return v.text();
    }
    return {};
}

// Opens `base` (folder + name without extension) under `alias` with its four orders; nullptr after the
// message when it is held exclusively elsewhere. A missing file is the table engine's own error.
dbf::Area* open_statements(const std::string& base, const std::string& alias, dbf::OpenMode mode) {
    ws().select(0);
    dbf::Area* a = nullptr;
    if (sys::exists_file(base + ".dbf")) {
        shell::QuietErrors quiet([](const sys::RtError& e) { return e.gen == sys::EG_OPEN; });
        a = ws().use(base, alias, mode);
    } else {
        a = ws().use(base, alias, mode);
    }
    if (!a) {
        ui::PMSG("Сообщение|Невозможен коллективный доступ к файлу|"_cp + base);
        return nullptr;
    }
    for (int n = 1; n <= 4; ++n) a->order_add(base + std::to_string(n));
    if (a->order_count() >= 1) a->set_order(1);
    return a;
}

}  // namespace

bool POPENEXT(const std::string& alias) {
    const int was = ws().selected();
    const std::string year = file_year();
    if (alias == "VED" && ws().area("VED")) ws().close("VED");
    dbf::Area* a = open_statements(shell::folders().dat + "ext" + year, alias, dbf::kReadOnly);
    if (a && alias == "VED") shell::relate_year_table(a, "VED", year);
    if (ws().area(was)) ws().select(was);
    return a != nullptr;
}

bool POPENVED() {
    const std::string year = file_year();
    if (ws().area("VED")) ws().close("VED");
    dbf::Area* a = open_statements(shell::folders().dat + "ved" + year, "VED", dbf::kShared);
    if (!a) return false;
    shell::relate_year_table(a, "VED", year);
    ws().select("VED");
    return true;
}

ExtAsVed::ExtAsVed() {
    ok_ = POPENEXT();
    if (!ok_) POPENVED();
}

ExtAsVed::~ExtAsVed() {
    if (ok_) POPENVED();
}

KeptRows::KeptRows(std::string alias) : alias_(std::move(alias)) {
    if (dbf::Area* a = ws().area(alias_)) {
        a->table().reuse_blocks(true);
        table_ = &a->table();
    }
}

KeptRows::~KeptRows() {
    if (dbf::Area* a = ws().area(alias_); a && table_ == &a->table()) a->table().reuse_blocks(false);
}

ReportReads::ReportReads() {
    ws().hold_reads(true);
    for (const char* alias : {"VED", "PAR"})
        if (dbf::Area* a = ws().area(alias)) a->hold_reads(false);
}

ReportReads::~ReportReads() { ws().hold_reads(false); }

Unrelated::Unrelated(std::string alias) : alias_(alias), kept_(std::move(alias)) {
    if (dbf::Area* a = ws().area(alias_)) {
        a->clear_relations();
        cleared_ = true;
    }
}

Unrelated::~Unrelated() {
    if (!cleared_) return;
    if (dbf::Area* a = ws().area(alias_)) shell::relate_year_table(a, alias_, file_year());
}

}  // namespace tarvel::reports
