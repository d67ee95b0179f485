// Answers of reference-book lookups that a reception repeats for every record, kept while the books they
// read are held.
//
// While a reception controls its records it holds the reads of its books (`dbf::Table::hold_reads`): they are
// read as they stood when the control began, so a lookup with the same arguments gives the same answer. A
// memo keeps those answers for as long as that stays true:
// - an answer is kept and given only while every table it read reports its reads held; a write of this
//   process to one of them ends its hold (and so the memo's use), and a table reopened is a new table;
// - the reception starts a new round of memos (`new_memo_round`) where its hold begins and where it ends, so
//   that no answer outlives the hold it was found under.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

#include "platform/dbf/area.hpp"
#include "platform/dbf/table.hpp"

namespace tarvel::intake {

// The round of memos; a memo found from an earlier round is forgotten.
inline std::uint64_t g_memo_round = 0;
inline void new_memo_round() { ++g_memo_round; }

template <class Key, class Answer, std::size_t NBooks>
class BookMemo {
public:
    using Books = std::array<dbf::Area*, NBooks>;
    // The answer kept for `key` read from `books`, null when none is kept or the books are not held.
    const Answer* find(const Books& books, const Key& key) {
        if (!usable(books)) return nullptr;
        auto it = answers_.find(key);
        return it == answers_.end() ? nullptr : &it->second;
    }
    // Keeps the answer for `key` when the books are held; gives it back.
    const Answer& keep(const Books& books, const Key& key, Answer answer) {
        if (!usable(books)) {
            last_ = std::move(answer);
            return last_;
        }
        return answers_.insert_or_assign(key, std::move(answer)).first->second;
    }

private:
    // Whether the kept answers are of these books in their held state; forgets them when not.
    bool usable(const Books& books) {
        std::array<const dbf::Table*, NBooks> tables{};
        bool held = true;
        for (std::size_t i = 0; i < NBooks; ++i) {
            tables[i] = books[i] ? &books[i]->table() : nullptr;
            if (!books[i] || !books[i]->table().reads_held()) held = false;
        }
        if (!held || round_ != g_memo_round || tables != tables_) {
            answers_.clear();
            round_ = g_memo_round;
            tables_ = tables;
        }
        return held;
    }
    std::map<Key, Answer> answers_;
    std::uint64_t round_ = 0;
    std::array<const dbf::Table*, NBooks> tables_{};
    Answer last_{};
};

}  // namespace tarvel::intake
