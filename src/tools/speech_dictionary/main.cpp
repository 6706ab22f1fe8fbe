// SPDX-FileCopyrightText: 2026 Orvane
// SPDX-License-Identifier: LicenseRef-Orvane-Proprietary

// orvane-speech-dictionary: writes the pronouncing dictionary cut down to the words the recogniser
// is to hear. It searches only words that are both in its dictionary and in a language model, so
// the dictionary decides the vocabulary: entries no model knows only cost memory, and each word
// searched costs memory and processor time on every frame of speech.
//   orvane-speech-dictionary DICTIONARY OUTPUT MODEL[:WORDS]...
// Every word of a model is kept, or with :WORDS that many of its most likely ones.
//   orvane-speech-dictionary --most-likely WORDS MODEL OUTPUT
// writes a model's WORDS most likely words as C++ string literals, one per line, for code that
// must tell ordinary English from names.
//   orvane-speech-dictionary --cut-model MODEL DICTIONARY OUTPUT
// writes the binary MODEL with only the n-grams whose words are all in DICTIONARY: no other can
// ever be heard, yet each would be held in memory while listening.

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// "read(2)" is the second pronunciation of "read".
std::string wordOf(const std::string& line) {
    auto word = line.substr(0, line.find(' '));
    if (const auto open = word.find('('); open != std::string::npos && word.back() == ')') {
        word.erase(open);
    }
    return word;
}

// A language model's words, most likely first (sentence markers and <unk> left out), or nothing
// when it cannot be read.
std::optional<std::vector<std::string>> wordsByLikelihood(const std::string& path) {
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, nullptr);
    logmath_t* logmath = logmath_init(1.0001, 0, 0);
    ngram_model_t* model = ngram_model_read(config, path.c_str(), NGRAM_AUTO, logmath);
    std::optional<std::vector<std::string>> ranked;
    if (model) {
        const auto words = static_cast<int32>(ngram_model_get_counts(model)[0]);
        std::vector<std::pair<int32, int32>> byLikelihood;  // (log probability, word)
        for (int32 word = 0; word < words; ++word) {
            if (ngram_word(model, word)[0] == '<') continue;
            int32 used = 0;
            byLikelihood.emplace_back(ngram_ng_prob(model, word, nullptr, 0, &used), word);
        }
        std::sort(byLikelihood.begin(), byLikelihood.end(), std::greater<>());
        ranked.emplace();
        for (const auto& [probability, word] : byLikelihood) {
            ranked->emplace_back(ngram_word(model, word));
        }
        ngram_model_free(model);
    } else {
        std::cerr << "orvane-speech-dictionary: cannot read the language model " << path << "\n";
    }
    logmath_free(logmath);
    cmd_ln_free_r(config);
    return ranked;
}

int writeMostLikely(std::size_t wanted, const std::string& modelPath, const std::string& output) {
    const auto ranked = wordsByLikelihood(modelPath);
    if (!ranked) return 1;
    const std::string temporary = output + ".part";
    std::ofstream out(temporary);
    for (std::size_t i = 0; i < ranked->size() && i < wanted; ++i) {
        out << '"';
        for (char c : (*ranked)[i]) {
            if (c == '"' || c == '\\') out << '\\';
            out << c;
        }
        out << "\",\n";
    }
    out.close();
    if (!out || std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::cerr << "orvane-speech-dictionary: cannot write " << output << "\n";
        return 1;
    }
    return 0;
}

// A language model in sphinxbase's binary trie. Its library reads one only to score with, and
// this release stops on an assertion when asked to write one out as text, so the n-grams are read
// here: three levels of bit-packed entries, each n-gram filed under its last word and then the
// words before it, each entry pointing at the range of its longer n-grams; scores are logarithms
// to the decoder's base, those past the unigrams quantised to 16 bits.
class TrieModel {
public:
    static std::optional<TrieModel> read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        static const std::string kHeader = "Trie Language Model";
        if (!bytes.starts_with(kHeader) || bytes.size() < kHeader.size() + 17) return {};
        TrieModel model;
        std::size_t at = kHeader.size();
        const auto take = [&](void* out, std::size_t size) {
            if (at + size > bytes.size()) return false;
            std::memcpy(out, bytes.data() + at, size);
            at += size;
            return true;
        };
        std::uint8_t order = 0;
        std::int32_t quantised = 0;
        if (!take(&order, 1) || order != 3 || !take(model.m_counts, sizeof model.m_counts) ||
            !take(&quantised, 4) || quantised != 1) {
            return {};  // only the trigram models with 16-bit scores that Debian ships
        }
        for (auto* table : {&model.m_bigramProbs, &model.m_bigramBackoffs, &model.m_trigramProbs}) {
            table->resize(1 << 16);
            if (!take(table->data(), table->size() * sizeof(float))) return {};
        }
        model.m_unigrams.resize(model.m_counts[0] + 1);
        if (!take(model.m_unigrams.data(), model.m_unigrams.size() * sizeof(Unigram))) return {};
        model.m_wordBits = requiredBits(model.m_counts[0]);
        model.m_nextBits = requiredBits(model.m_counts[2]);
        model.m_bigramBits = model.m_wordBits + 32 + model.m_nextBits;
        model.m_trigramBits = model.m_wordBits + 16;
        const auto size = [](std::uint32_t entries, std::uint32_t bits) {
            return ((1 + std::size_t{entries}) * bits + 7) / 8 + sizeof(std::uint64_t);
        };
        const std::size_t bigramBytes = size(model.m_counts[1], model.m_bigramBits);
        const std::size_t trigramBytes = size(model.m_counts[2], model.m_trigramBits);
        if (at + bigramBytes + trigramBytes + 4 > bytes.size()) return {};
        model.m_bigrams.assign(bytes.data() + at, bigramBytes);
        model.m_trigrams.assign(bytes.data() + at + bigramBytes, trigramBytes);
        at += bigramBytes + trigramBytes;
        std::int32_t wordBytes = 0;
        if (!take(&wordBytes, 4) || wordBytes < 0 || at + wordBytes > bytes.size()) return {};
        for (std::size_t start = at;
             start < at + wordBytes && model.m_words.size() < model.m_counts[0];) {
            model.m_words.emplace_back(bytes.data() + start);
            start += model.m_words.back().size() + 1;
        }
        if (model.m_words.size() != model.m_counts[0]) return {};
        return model;
    }

    const std::uint32_t* counts() const { return m_counts; }

    // Every n-gram, unigrams first, as (its words, its score, its back-off weight or nothing for
    // a trigram); false when the ranges do not add up to the counts the file gives, as they would
    // not if the bits were misread.
    bool forEachNgram(const std::function<void(const std::vector<std::uint32_t>& words, float score,
                                               std::optional<float> backoff)>& visit) const {
        std::vector<std::uint32_t> words(1);
        for (std::uint32_t w = 0; w < m_counts[0]; ++w) {
            words[0] = w;
            visit(words, m_unigrams[w].prob, m_unigrams[w].backoff);
        }
        std::uint32_t bigrams = 0, trigrams = 0;
        for (int order = 2; order <= 3; ++order) {
            words.resize(order);
            for (std::uint32_t w = 0; w < m_counts[0]; ++w) {
                words[order - 1] = w;
                for (auto b = m_unigrams[w].next; b < m_unigrams[w + 1].next; ++b) {
                    if (b >= m_counts[1]) return false;
                    const auto at = std::size_t{b} * m_bigramBits;
                    words[order - 2] = bits(m_bigrams, at, m_wordBits);
                    if (words[order - 2] >= m_counts[0]) return false;
                    if (order == 2) {
                        ++bigrams;
                        visit(words, m_bigramProbs[bits(m_bigrams, at + m_wordBits + 16, 16)],
                              m_bigramBackoffs[bits(m_bigrams, at + m_wordBits, 16)]);
                        continue;
                    }
                    const auto end =
                        bits(m_bigrams, at + m_bigramBits + m_wordBits + 32, m_nextBits);
                    for (auto t = bits(m_bigrams, at + m_wordBits + 32, m_nextBits); t < end; ++t) {
                        if (t >= m_counts[2]) return false;
                        const auto entry = std::size_t{t} * m_trigramBits;
                        words[0] = bits(m_trigrams, entry, m_wordBits);
                        if (words[0] >= m_counts[0]) return false;
                        ++trigrams;
                        visit(words, m_trigramProbs[bits(m_trigrams, entry + m_wordBits, 16)], {});
                    }
                }
            }
        }
        // Debian's model counts six bigrams more than its unigrams reach: never scored, and left.
        return bigrams <= m_counts[1] && trigrams == m_counts[2];
    }

    const std::string& word(std::uint32_t id) const { return m_words[id]; }

private:
    struct Unigram {
        float prob;
        float backoff;
        std::uint32_t next;
    };
    static std::uint32_t requiredBits(std::uint32_t largest) {
        std::uint32_t bits = 0;
        for (; largest; largest >>= 1) ++bits;
        return bits;
    }
    static std::uint32_t bits(const std::string& packed, std::size_t offset, std::uint32_t length) {
        std::uint64_t value = 0;
        std::memcpy(&value, packed.data() + offset / 8, sizeof value);
        return static_cast<std::uint32_t>(value >> (offset % 8)) & ((1u << length) - 1);
    }

    std::uint32_t m_counts[3] = {};
    std::vector<float> m_bigramProbs, m_bigramBackoffs, m_trigramProbs;
    std::vector<Unigram> m_unigrams;
    std::string m_bigrams, m_trigrams;
    std::uint32_t m_wordBits = 0, m_nextBits = 0, m_bigramBits = 0, m_trigramBits = 0;
    std::vector<std::string> m_words;
};

std::unordered_set<std::string> wordsOf(const std::string& dictionaryPath) {
    std::unordered_set<std::string> words = {"<s>", "</s>", "<unk>"};
    std::ifstream in(dictionaryPath);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) words.insert(wordOf(line));
    }
    return words;
}

// The kept n-grams as ARPA text, their scores and back-off weights as they were: every sequence
// of kept words scores as before.
bool writeArpa(const TrieModel& model, const std::unordered_set<std::string>& kept,
               logmath_t* logmath, const std::string& path) {
    std::vector<std::string> sections[3];
    std::vector<bool> keeps(model.counts()[0]);
    for (std::uint32_t w = 0; w < model.counts()[0]; ++w) keeps[w] = kept.contains(model.word(w));
    const auto log10Of = [logmath](float score) {
        return logmath_log_float_to_log10(logmath, score);
    };
    const bool whole = model.forEachNgram([&](const auto& words, float score, auto backoff) {
        if (!std::all_of(words.begin(), words.end(), [&](auto w) { return keeps[w]; })) return;
        std::ostringstream line;
        line << std::fixed << std::setprecision(6) << log10Of(score);
        for (auto w : words) line << '\t' << model.word(w);
        if (backoff) line << '\t' << log10Of(*backoff);
        sections[words.size() - 1].push_back(line.str());
    });
    if (!whole) return false;
    std::ofstream out(path);
    out << "\\data\\\n";
    for (int n = 0; n < 3; ++n) out << "ngram " << n + 1 << "=" << sections[n].size() << "\n";
    for (int n = 0; n < 3; ++n) {
        out << "\n\\" << n + 1 << "-grams:\n";
        for (const auto& line : sections[n]) out << line << '\n';
    }
    out << "\n\\end\\\n";
    return static_cast<bool>(out);
}

// Reads the cut model back and scores every n-gram it kept in both: they may differ only by the
// 16-bit quantisation of the cut model's own scores, coarse only for the rarest few.
bool scoresAsBefore(const std::string& wholePath, const std::string& cutPath, cmd_ln_t* config,
                    logmath_t* logmath, const TrieModel& whole) {
    ngram_model_t* before = ngram_model_read(config, wholePath.c_str(), NGRAM_BIN, logmath);
    ngram_model_t* after = ngram_model_read(config, cutPath.c_str(), NGRAM_BIN, logmath);
    bool same = before && after;
    double worst = 0.0, total = 0.0;
    std::size_t checked = 0;
    if (same) {
        whole.forEachNgram([&](const auto& words, float, auto) {
            std::int32_t ids[2][3];
            for (std::size_t n = 0; n < words.size(); ++n) {
                ids[0][n] = ngram_wid(before, whole.word(words[n]).c_str());
                ids[1][n] = ngram_wid(after, whole.word(words[n]).c_str());
                if (ids[1][n] == NGRAM_INVALID_WID || ids[1][n] == ngram_unknown_wid(after)) return;
            }
            const auto history = static_cast<std::int32_t>(words.size() - 1);
            std::int32_t usedBefore = 0, usedAfter = 0;
            // ngram_ng_prob takes the history latest word first.
            std::int32_t past[2][2] = {{ids[0][history > 1 ? 1 : 0], ids[0][0]},
                                       {ids[1][history > 1 ? 1 : 0], ids[1][0]}};
            const auto a = ngram_ng_prob(before, ids[0][history], past[0], history, &usedBefore);
            const auto b = ngram_ng_prob(after, ids[1][history], past[1], history, &usedAfter);
            const double difference =
                std::fabs(logmath_log_to_log10(logmath, a) - logmath_log_to_log10(logmath, b));
            worst = std::max(worst, difference);
            total += difference;
            same = same && usedBefore == usedAfter;
            ++checked;
        });
    }
    if (before) ngram_model_free(before);
    if (after) ngram_model_free(after);
    const double mean = checked ? total / checked : 0.0;
    std::cout << "kept " << checked << " n-grams, scoring as before to " << mean << " on average, "
              << worst << " at most (log10)\n";
    return same && checked > 0 && mean < 0.001 && worst < 0.25;
}

int writeCutModel(const std::string& modelPath, const std::string& dictionaryPath,
                  const std::string& output) {
    const auto kept = wordsOf(dictionaryPath);
    const auto model = TrieModel::read(modelPath);
    if (!model) {
        std::cerr << "orvane-speech-dictionary: " << modelPath << " is no trigram trie model\n";
        return 1;
    }
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, nullptr);
    logmath_t* logmath = logmath_init(1.0001, 0, 0);
    const std::string arpa = output + ".arpa";
    const std::string temporary = output + ".part";
    bool written = writeArpa(*model, kept, logmath, arpa);
    if (written) {
        ngram_model_t* cut = ngram_model_read(config, arpa.c_str(), NGRAM_ARPA, logmath);
        written = cut && ngram_model_write(cut, temporary.c_str(), NGRAM_BIN) == 0;
        if (cut) ngram_model_free(cut);
    }
    written = written && scoresAsBefore(modelPath, temporary, config, logmath, *model);
    std::error_code ignored;
    std::filesystem::remove(arpa, ignored);
    logmath_free(logmath);
    cmd_ln_free_r(config);
    if (!written || std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::filesystem::remove(temporary, ignored);
        std::cerr << "orvane-speech-dictionary: cannot cut " << modelPath << " into " << output
                  << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    err_set_logfp(nullptr);
    if (argc == 5 && std::string(argv[1]) == "--most-likely") {
        return writeMostLikely(std::stoul(argv[2]), argv[3], argv[4]);
    }
    if (argc == 5 && std::string(argv[1]) == "--cut-model") {
        return writeCutModel(argv[2], argv[3], argv[4]);
    }
    if (argc < 4) {
        std::cerr << "usage: orvane-speech-dictionary DICTIONARY OUTPUT MODEL[:WORDS]...\n"
                     "       orvane-speech-dictionary --most-likely WORDS MODEL OUTPUT\n"
                     "       orvane-speech-dictionary --cut-model MODEL DICTIONARY OUTPUT\n";
        return 2;
    }
    std::unordered_set<std::string> vocabulary;
    for (int i = 3; i < argc; ++i) {
        std::string path = argv[i];
        std::size_t wanted = SIZE_MAX;
        if (const auto colon = path.rfind(':'); colon != std::string::npos) {
            wanted = std::stoul(path.substr(colon + 1));
            path.erase(colon);
        }
        const auto ranked = wordsByLikelihood(path);
        if (!ranked) return 1;
        for (std::size_t w = 0; w < ranked->size() && w < wanted; ++w) {
            vocabulary.insert((*ranked)[w]);
        }
    }

    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "orvane-speech-dictionary: cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::string temporary = std::string(argv[2]) + ".part";
    std::ofstream out(temporary);
    std::size_t kept = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || !vocabulary.contains(wordOf(line))) continue;
        out << line << '\n';
        ++kept;
    }
    out.close();
    if (!out || kept == 0 || std::rename(temporary.c_str(), argv[2]) != 0) {
        std::cerr << "orvane-speech-dictionary: cannot write " << argv[2] << "\n";
        return 1;
    }
    std::cout << "kept " << kept << " pronunciations of " << vocabulary.size() << " words\n";
    return 0;
}
