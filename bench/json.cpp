// Parsing and writing one librarian request of about 1 KiB: our tree through nlohmann's SAX
// parser and our writer, against nlohmann's own DOM parse and dump of the same text.

#include "quillmoor/json/CJSONReader.h"
#include "quillmoor/json/CJSONWriter.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

const std::string& RequestText()
{
    static const std::string strText =
        R"({"type":"AddSavePlayable","product":"Harbor Lights","release":"1.12.0.4","playable_owner":"Tarvo Keld)"
        R"( Software","playable_type":"SAVE","playable_name":"Chapter Three - The Lighthouse Keeper","playable_version":)"
        R"("1.0.7","playable_params":"difficulty=hard;checkpoint=lighthouse_stairs_02;inventory=lamp,rope,map,key_of_)"
        R"(the_north_tower;hints=off","running_playable_hash":"3f1a9c0b7e2d4f6a8b5c1e0d9f7a6b4c3e2d1f0a9b8c7d6e5f)"
        R"(4a3b2c1d0e9f8a","saved_from_playable_hash":"a9b8c7d6e5f4a3b2c1d0e9f8a3f1a9c0b7e2d4f6a8b5c1e0d9f7a6b4c3e)"
        R"(2d1f0","save_layer_dir":"/home/player/.local/share/Quillmoor/saves/Harbor Lights/3f1a9c0b7e2d4f6a8b5c1e0d9)"
        R"(f7a6b4c","layer_dirs_to_keep":["/srv/content/Harbor Lights/0d9f7a6b4c3e2d1f0a9b8c7d6e5f4a3b",)"
        R"("/srv/content/Harbor Lights/9c0b7e2d4f6a8b5c1e0d9f7a6b4c3e2d","/srv/content/Harbor Lights/)"
        R"(e5f4a3b2c1d0e9f8a3f1a9c0b7e2d4f6"],"locale":"en-GB","save_name":"Before the storm \u2014 stairs",)"
        R"("save_desc":"Saved on the lighthouse stairs with the lamp lit.\nThree hints left; the keeper is waiting )"
        R"(at the top.","token":1234567,"bytes_to_download":123456789012,"fraction":0.375,"force_update":false})";
    return strText;
}

void OurTree(benchmark::State& state)
{
    const std::string& strText = RequestText();
    std::string strOut;
    for (auto _ : state)
    {
        // A fresh object each iteration so every parse starts from an empty tree.
        CJSONObject obj;
        CJSONReader::Read(strText, obj);
        // Cleared but keeping its capacity, so later iterations write without growing the string.
        strOut.clear();
        CJSONWriter::Write(obj, strOut);
        benchmark::DoNotOptimize(strOut.data());
    }
    // Both sides count the input length per iteration, so their byte rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * strText.size()));
}

void NlohmannDom(benchmark::State& state)
{
    const std::string& strText = RequestText();
    std::string strOut;
    for (auto _ : state)
    {
        // nlohmann's parse throws on malformed input; dump writes compact text with no
        // indentation.
        const nlohmann::json json = nlohmann::json::parse(strText);
        strOut = json.dump();
        benchmark::DoNotOptimize(strOut.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * strText.size()));
}

} // namespace

// Default registration, with no repetitions, fixed time or unit set.
BENCHMARK(OurTree);
BENCHMARK(NlohmannDom);
