#include "platform/term/terminal.hpp"

namespace tarvel::term {

KeyDecoder::KeyDecoder(bool bs_is_del) : bs_is_del_(bs_is_del) {}
void KeyDecoder::add_sequence(std::string_view bytes, int key) { extra_.emplace_back(std::string(bytes), key); }
void KeyDecoder::feed(unsigned char byte) { out_.push_back(byte); }
void KeyDecoder::expire() {}
int KeyDecoder::pop() {
    int k = out_.front();
    out_.pop_front();
    return k;
}
std::vector<int> KeyDecoder::decode_all(std::string_view bytes) {
    feed(bytes);
    expire();
    std::vector<int> v;
    while (has_key()) v.push_back(pop());
    return v;
}
void KeyDecoder::step(bool) {}
bool KeyDecoder::try_escape(bool) { return false; }
bool KeyDecoder::try_utf8(bool) { return false; }
int KeyDecoder::csi_key(std::string_view, char, char) const { return 0; }

std::unique_ptr<Backend> open_terminal(std::string* why) {
    if (why) *why = "not built yet";
    return nullptr;
}

}  // namespace tarvel::term
