#include "SchemeInput.h"

#include <cerrno>
#include <cstdlib>

namespace fuzzing {

namespace {

bool Number(const std::string& text, std::uint64_t maxValue, std::uint32_t& out) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v > maxValue) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t sp = line.find(' ', at);
        const std::size_t end = sp == std::string::npos ? line.size() : sp;
        if (end > at) out.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

bool NameValue(const std::string& rest, std::string& name, std::string& value) {
    const std::size_t eq = rest.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    name = rest.substr(0, eq);
    value = rest.substr(eq + 1);
    return true;
}

bool HeadLine(const std::string& line, SchemeInput& in) {
    const std::size_t sp = line.find(' ');
    const std::string key = line.substr(0, sp);
    const std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
    const std::vector<std::string> w = Words(rest);
    if (key == "scheme") return w.size() == 1 && Number(w[0], 0xFFFFFFFFu, in.scheme);
    if (key == "sockets") return w.size() == 1 && Number(w[0], 0xF, in.sockets);
    if (key == "workspace") return w.size() == 1 && Number(w[0], SchemeInput::kMaxWorkSpace, in.workSpace);
    if (key == "image") return w.size() == 1 && Number(w[0], 0xFFFFFFFFu, in.imageBytes);
    if (key == "tables") {
        in.tablesPerDut = rest == "each";
        return rest == "each" || rest == "same";
    }
    if (key == "option" || key == "text") {
        std::string name, value;
        if (!NameValue(rest, name, value)) return false;
        if (key == "text") {
            in.texts.emplace_back(name, value);
            return true;
        }
        std::uint32_t v = 0;
        if (!Number(value, 0xFFFFFFFFu, v)) return false;
        in.options.emplace_back(name, v);
        return true;
    }
    if (key == "bad") {
        std::uint32_t dut = 0;
        if (w.empty() || !Number(w[0], 3, dut)) return false;
        for (std::size_t i = 1; i < w.size(); ++i) {
            std::uint32_t b = 0;
            if (!Number(w[i], 0xFFFFFFFFu, b) || in.bad[dut].size() >= SchemeInput::kMaxBadPerDut) return false;
            in.bad[dut].push_back(b);
        }
        return true;
    }
    return true;
}

}  // namespace

bool SchemeInput::Parse(const std::uint8_t* data, std::size_t size, SchemeInput& out) {
    out = SchemeInput{};
    std::size_t at = 0;
    while (at < size) {
        std::size_t lf = at;
        while (lf < size && data[lf] != '\n') ++lf;
        if (lf == size) return false;
        const std::string line(reinterpret_cast<const char*>(data) + at, lf - at);
        at = lf + 1;
        if (line == "--") {
            out.payload.assign(data + at, data + size);
            if (out.imageBytes > out.payload.size()) out.imageBytes = static_cast<std::uint32_t>(out.payload.size());
            return true;
        }
        if (!HeadLine(line, out)) return false;
    }
    return false;
}

std::vector<std::uint8_t> SchemeInput::Serialize() const {
    const SchemeInput d;
    std::string head = "scheme 0x" + [](std::uint32_t v) {
        static const char kHex[] = "0123456789ABCDEF";
        std::string s;
        do {
            s.insert(s.begin(), kHex[v & 15]);
            v >>= 4;
        } while (v);
        return s;
    }(scheme) + "\n";
    if (sockets != d.sockets) head += "sockets " + std::to_string(sockets) + "\n";
    for (const auto& [name, value] : options) head += "option " + name + "=" + std::to_string(value) + "\n";
    for (const auto& [name, value] : texts) head += "text " + name + "=" + value + "\n";
    for (int dut = 0; dut < 4; ++dut) {
        if (bad[dut].empty()) continue;
        head += "bad " + std::to_string(dut);
        for (std::uint32_t b : bad[dut]) head += " " + std::to_string(b);
        head += "\n";
    }
    if (workSpace) head += "workspace " + std::to_string(workSpace) + "\n";
    if (imageBytes) head += "image " + std::to_string(imageBytes) + "\n";
    if (tablesPerDut) head += "tables each\n";
    head += "--\n";
    std::vector<std::uint8_t> out(head.begin(), head.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

}  // namespace fuzzing
