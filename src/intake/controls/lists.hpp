// The list fields of a statement record (items joined by "_", an item optionally followed by "~" and a count
// or value), tag values and small texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "intake/reception/context.hpp"
#include "platform/value/value.hpp"

namespace tarvel::intake::controls {

// The items of a list field of the current record; the field is normalised in place (blanks removed, a
// doubled "_" made single, a leading or else a trailing "_" dropped, duplicates dropped unless
// `keep_duplicates`) and each change logged, the record's number first when `recno` is given.
std::vector<std::string> FSTR2MAS(Reception& r, std::string_view field, bool keep_duplicates = false,
                                  long recno = 0);
// The items of a text split at "_".
std::vector<std::string> FSTR2MAS2(std::string_view text, bool keep_duplicates = false);

// An item of a service list: its code and count ("1" when not written).
struct Item {
    std::string code, count;
    bool operator==(const Item&) const = default;
};
enum class ServiceList { medus_id = 1, vid_vme = 2 };
// The services of a list text as {code, count}; the list is normalised and, when it changed, written back
// (`MEDUS_ID` through `EDMEDUS_ID`, `VID_VME` with its log line). In a list with counts a repeated code is
// left out of the result and, for the current record (`recno` -1), is an error (230 / 1398).
std::vector<Item> FSTR2MAS3(Reception& r, std::string_view list, long recno = -1,
                            ServiceList kind = ServiceList::medus_id);
// Writes `MEDUS_ID` with its log lines when the trimmed field differs from the new list.
void EDMEDUS_ID(Reception& r, std::string_view list, long recno = -1);
// The items of a text as {code, value ("1" when none)}.
std::vector<Item> FSTR2MAS4(std::string_view text, bool keep_duplicates = false);

// The items of kind `name` ("<NAME>...</NAME>") of a fragment, one after another, each search going on after
// the last closing tag found. `well_formed` is false when the opening and closing tags are not equally many,
// when there are none, when an opening tag has no closing tag after it, or when an item is empty.
struct Items {
    bool well_formed = false;
    std::vector<std::string> items;
};
Items fragment_items(std::string_view text, std::string_view name);

// The text between the first opening tag and the first closing tag after it is expected ("" otherwise).
std::string FVALTAG(std::string_view text, std::string_view open, std::string_view close);
// A tag of a tag string ("{AGE=0-17}{DRUG_MODE}"): absent, bare ("{DRUG_MODE}", read as true) or with a value.
struct Param {
    enum Kind { absent, bare, valued } kind = absent;
    std::string text;  // the text after "=" of a tag with a value
    explicit operator bool() const { return kind != absent; }
};
// `FVALPARAM`: the tag string without trailing blanks is split at `close`; a token that only holds the name
// (a longer name beginning the same, "{MEDUS2=" when seeking "{MEDUS", or the name inside a value) is
// passed over; the first token whose name is exactly `name` (with its opening brace) decides.
Param FVALPARAM(std::string_view tags, std::string_view name, char close = '}');
// The value of a tag of a tag string, "" for a bare or absent tag (`FVALPARAM`); the name may be given with
// its "=" ("{AGE=" as well as "{AGE").
std::string tag_value(std::string_view tags, std::string_view name);
// The value of a tag that has one; nullopt for a bare or absent tag.
std::optional<std::string> valued_tag(std::string_view tags, std::string_view name);
// The ranges of a list such as "1-5,7": {from, to}, numbers for kind "N", texts otherwise.
std::vector<std::pair<Value, Value>> FFILLMAS(std::string_view text, std::string_view kind);
// A number as short text: "0", "10", "1.25".
std::string FNUM2STR(Num n);

}  // namespace tarvel::intake::controls
