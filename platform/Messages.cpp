/*
 * Holds the program's texts in Japanese and English and builds from them the sentence for one
 * message. A caller names a message by its TMsg value, which is also the index of its entry in a
 * constant table, and the compiler checks that the two agree. The shorter Text asks Language,
 * which gives the language set by SetLanguage or else the one the environment names, and hands it
 * to the full Text, which fills the placeholders and rewords the sentence around standard input.
 * The chosen language is the one state a caller can change. A second table lists the chips.
 */
#include "platform/Messages.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace regmidi {

namespace {

using U = TMsgUse;

// Japanese first, then English, then what the documents say of it. The Japanese texts
// of the first release are kept word for word.
constexpr TMsgEntry kCatalog[] = {
    {TMsg::OpenFailed, U::Failure, "ファイル %1 は開けません", "cannot open the file %1",
     "the file cannot be opened (with the system's reason)"},
    {TMsg::NotRegularFile, U::Part, "通常のファイルではありません", "not a regular file", ""},
    {TMsg::ReadFailed, U::Failure, "ファイル %1 を読めません", "cannot read the file %1",
     "the file or pack member cannot be read (with the system's or the pack's reason); nothing written"},
    {TMsg::ReadFailedUnnamed, U::Failure, "ファイルの読み込みに失敗しました", "failed to read the file",
     "a failure of the conversion itself (with its reason); nothing written"},
    {TMsg::InputEmpty, U::Failure, "ファイル %1 は空です", "the file %1 is empty", "an empty input; nothing written"},
    {TMsg::UnknownKind, U::Failure, "ファイル %1 はレジスタログでも VGM でも gzip でも zip でもありません",
     "the file %1 is neither a register log nor a VGM file, a gzip stream or a zip pack",
     "an input of no kind the converter reads (no \"RGL\", \"Vgm \", gzip or zip magic); nothing written"},
    {TMsg::GzipUnknownKind, U::Failure, "ファイル %1 は gzip ですが、展開したデータはレジスタログでも VGM でもありません",
     "the file %1 is a gzip stream that holds neither a register log nor a VGM file",
     "a gzip stream whose decompressed data is neither a register log nor a VGM file (or nothing); nothing written"},
    {TMsg::RglHeaderCut, U::Failure, "ファイル %1 は %2 バイトしかなく、RGL ヘッダー (256 バイト) より短いです",
     "the register log %1 has %2 bytes, fewer than its 256-byte header",
     "a register log shorter than its header; nothing written"},
    {TMsg::NotConverted, U::Part, "変換に失敗しました", "Conversion failed", ""},
    {TMsg::GzipCorrupt, U::Failure, "ファイル %1 の圧縮データが壊れています", "the compressed data of %1 is damaged",
     "a gzip stream that is damaged; nothing written"},
    {TMsg::GzipCutShort, U::Failure, "ファイル %1 の圧縮データが途中で切れています",
     "the compressed data of %1 ends inside a member", "a gzip stream that ends inside a member; nothing written"},
    {TMsg::GzipTooLarge, U::Failure, "ファイル %1 は展開すると 1 GiB を超えます", "%1 holds more than 1 GiB",
     "a gzip stream or pack member that decompresses to more than 1 GiB (read no further); nothing written"},
    {TMsg::StdinTooLarge, U::Part, "1 GiB を超えます", "it holds more than 1 GiB", ""},
    {TMsg::VgmHeaderCut, U::Failure, "ファイル %1 の VGM ヘッダーが途中で切れています",
     "the VGM header of %1 is cut short", "a VGM file shorter than its header (with both sizes); nothing written"},
    {TMsg::VgmHeaderCutDetail, U::Part, "ヘッダー %1 バイト、ファイル %2 バイト", "header of %1 bytes, file of %2", ""},
    {TMsg::VgmDataOutside, U::Failure, "ファイル %1 の VGM データ位置がファイルの外にあります",
     "the VGM data offset of %1 lies outside the file",
     "a VGM file whose data offset lies past its end (with both); nothing written"},
    {TMsg::VgmDataOutsideDetail, U::Part, "データ位置 %1、ファイル %2 バイト", "data at %1, file of %2 bytes", ""},
    {TMsg::VgmNoChip, U::Failure, "ファイル %1 には変換できる音源 (%2) がありません",
     "the VGM file %1 has none of the chips converted (%2)", "a VGM file with none of these chips' clocks; nothing written"},
    {TMsg::VgmUnplayedChips, U::Notice, "同じ種類の音源が先にあるため %1 は変換しません",
     "%1 not converted: a chip of the same kind comes first",
     "a VGM file with more chips of one kind than play; the others are named"},
    {TMsg::VgmStopped, U::Notice, "位置 %1 の%2 %3 で変換を終えました",
     "the data stopped at offset %1 at command %3 (%2); the part before it is converted",
     "the data of a VGM file stopped at a command that cannot be followed; the part before it is converted"},
    {TMsg::VgmStopUnknown, U::Part, "長さの分からないコマンド", "a command of no known length", ""},
    {TMsg::VgmStopCut, U::Part, "途中で切れたコマンド", "a command cut short by the end of the file", ""},
    {TMsg::VgmStopBlock, U::Part, "ファイルの終わりを越えるデータブロック", "a data block past the end of the file", ""},
    {TMsg::VgmEndsEarly, U::Notice, "ファイルはヘッダーの示す %1 バイトより短い %2 バイトで終わっています",
     "the file ends after %2 bytes, before the %1 bytes its header gives; what is there is converted",
     "a VGM file cut short: shorter than the end offset in its header; what is there is converted"},
    {TMsg::VgmFewerSamples, U::Notice, "データはヘッダーの総サンプル数 %1 より少ない %2 サンプルで終わっています",
     "the data ends after %2 samples, before the %1 samples its header gives; what is there is converted",
     "a VGM file whose data plays fewer samples than its header's total; what is there is converted"},
    {TMsg::ChipNotConverted, U::Part, "、変換しない音源 1 個", ", 1 chip not converted", ""},
    {TMsg::ChipsNotConverted, U::Part, "、変換しない音源 %1 個", ", %1 chips not converted", ""},
    {TMsg::WriteFailed, U::Failure, "ファイル %1 を書き込めません", "cannot write the file %1",
     "an output cannot be created or written (with the system's reason); an earlier file of its name stays as it was"},
    {TMsg::ReplaceFailed, U::Failure, "ファイル %1 を置き換えられません", "cannot replace the file %1",
     "a complete output cannot be put in place (with the system's reason); an earlier file stays as it was"},
    {TMsg::FolderInTheWay, U::Failure, "同じ名前のフォルダーがあるためファイル %1 を書き込めません",
     "cannot write the file %1: a folder of that name is in the way",
     "a folder stands where an output goes; nothing replaced"},
    {TMsg::MakeFolderFailed, U::Failure, "フォルダー %1 を作れません", "cannot create the folder %1",
     "an output folder cannot be made (with the system's reason)"},
    {TMsg::MidiTooLong, U::Part, "MIDI トラックが 4 GiB を超えます", "the MIDI track exceeds 4 GiB", ""},
    {TMsg::BarDeltaRange, U::Failure, "1小節のΔタイム %1 は範囲外です (1 から 32767)",
     "the delta time of a bar, %1, is out of range (1 to 32767)",
     "a bar length that is not a number from 1 to 32767 (--bar-delta: exit status 2)"},
    {TMsg::OutputReplacesInput, U::Failure, "出力 %1 が入力 %2 を置き換えてしまうため変換しません",
     "not converted: its output %1 would replace the input %2",
     "an input whose output would be itself (a log named song.mid) or an earlier input; nothing written"},
    {TMsg::OutputShared, U::Failure, "出力 %1 は %2 の出力でもあるため変換しません",
     "not converted: its output %1 is also that of %2",
     "two inputs that would write one output (a.vgm and a.vgz in one folder, two folders' files into one -o folder); "
     "the second is not converted"},
    {TMsg::InputGivenTwice, U::Failure, "同じファイルが %1 として先に指定されているため変換しません",
     "not converted: the same file is given earlier as %1",
     "a file given twice (as a and ./a, or in a folder given too); it converts once, as given first"},
    {TMsg::InputIsOutput, U::Failure, "%1 の出力であるため変換しません", "not converted: it is the output of %1",
     "an input that an earlier input writes; not converted"},
    {TMsg::FolderEmpty, U::Notice, "フォルダーに .rgl、.vgm、.vgz、.zip のファイルがありません",
     "no .rgl, .vgm, .vgz or .zip file in the folder", "a folder with nothing to convert"},
    {TMsg::FolderUnreadable, U::Failure, "フォルダー %1 を読めません", "cannot read the folder %1",
     "a folder that cannot be listed (with the system's reason)"},
    {TMsg::PackEmpty, U::Notice, "パックに .rgl、.vgm、.vgz のメンバーがありません",
     "no .rgl, .vgm or .vgz member in the pack", "a pack with nothing to convert"},
    {TMsg::PackUnreadable, U::Failure, "パック %1 を読めません", "cannot read the pack %1",
     "a zip pack whose directory cannot be read (with libzip's reason)"},
    {TMsg::PackNoExtension, U::Failure, "パックの名前に拡張子がないため、横に同じ名前のフォルダーを作れません",
     "the pack's name has no extension, so its folder beside it would have the pack's own name",
     "a pack named without an extension, converted beside itself"},
    {TMsg::PackChanged, U::Part, "変換中にパックが変わりました", "the pack changed while it was converted", ""},
    {TMsg::MemberRefused, U::Failure, "メンバーを拒否しました。何も書き込みません", "refused, nothing of it is written",
     "a pack member whose name would leave the pack's folder (with the reason)"},
    {TMsg::MemberNoName, U::Part, "名前がありません", "the member has no name", ""},
    {TMsg::MemberAbsolute, U::Part, "名前が絶対パスです", "the member's name is an absolute path", ""},
    {TMsg::MemberBackslash, U::Part, "名前にバックスラッシュがあります", "the member's name holds a backslash", ""},
    {TMsg::MemberDrive, U::Part, "名前がドライブで始まります", "the member's name starts with a drive", ""},
    {TMsg::MemberEmptyPart, U::Part, "名前に空の部分があります", "the member's name has an empty part", ""},
    {TMsg::MemberDotPart, U::Part, "名前に部分 \"%1\" があります", "the member's name has a part \"%1\"", ""},
    {TMsg::MemberTooLong, U::Part, "パックの目録より多いバイトがあります", "more bytes than the pack's directory declares",
     ""},
    {TMsg::LeftOut, U::Notice, "変換しなかったもの: %1", "left out: %1",
     "what a converted VGM file had that does not convert, each with its count of writes: chips the converter "
     "does not read, chip channels that found no free MIDI channel, a chip's parts that are not converted (WHAT)"},
    {TMsg::LeftOutItem, U::Part, "%1 (書き込み %2 回)", "%1 (%2 writes)", ""},
    {TMsg::LeftOutItemOne, U::Part, "%1 (書き込み 1 回)", "%1 (1 write)", ""},
    {TMsg::LeftOutSeparator, U::Part, "、", ", ", ""},
    {TMsg::SpecialMode, U::Part, "チャンネル 3 の特殊モード", "channel 3 special mode", ""},
    {TMsg::AdpcmB, U::Part, "ADPCM-B", "ADPCM-B", ""},
    {TMsg::Fds, U::Part, "FDS 音源", "FDS", ""},
    {TMsg::DmcPcm, U::Part, "$4011 による DMC PCM", "DMC PCM through $4011", ""},
    {TMsg::DmcUnplayed, U::Part, "DMC のサンプル (ドラムのチャンネルなし)", "DMC samples (no drum channel)", ""},
    {TMsg::AdpcmAUnplayed, U::Part, "ADPCM-A のサンプル (ドラムのチャンネルなし)", "ADPCM-A samples (no drum channel)", ""},
    {TMsg::Dda, U::Part, "DDA のサンプル", "DDA samples", ""},
    {TMsg::LfoVibrato, U::Part, "LFO のビブラート", "LFO vibrato", ""},
    {TMsg::SecondNoise, U::Part, "同時に鳴る 2 つ目のノイズ", "second noise at once", ""},
    {TMsg::Rhythm, U::Part, "リズム音", "rhythm", ""},
    {TMsg::OplAdpcm, U::Part, "ADPCM", "ADPCM", ""},
    {TMsg::NoFreeChannel, U::Part, "%1: 空いている MIDI チャンネルがありません", "%1: no free MIDI channel", ""},
    {TMsg::ChipChannel, U::Part, "%1 チャンネル %2", "%1 channel %2", ""},
    {TMsg::Summary, U::Part, "変換 %1 件、失敗 %2 件、%3 秒", "%1 converted, %2 failed, %3 s", ""},
    {TMsg::StdinName, U::Part, "標準入力", "standard input", ""},
    {TMsg::StdoutOneInput, U::Failure, "--stdout には入力を一つだけ指定して下さい", "--stdout takes exactly one input",
     "--stdout with more than one input, a folder or a pack of several members (exit status 2)"},
    {TMsg::StdoutExtraMode, U::Failure, "エクストラモードでは音色バンクも書くため --stdout は使えません",
     "--stdout cannot be used in extra mode, which writes a voice bank as well",
     "--stdout in extra mode (--extra-mode or the marker file; exit status 2)"},
    {TMsg::StdinTwice, U::Failure, "標準入力 (-) は一度しか指定できません", "standard input (-) can be given only once",
     "- given twice: the second is not read"},
    {TMsg::StdoutWriteFailed, U::Failure, "標準出力に書き込めません", "cannot write to standard output",
     "--stdout: the MIDI file cannot be written to standard output (with the system's reason)"},
    {TMsg::UnknownOption, U::Failure, "オプション %1 はありません", "there is no option %1",
     "an option the command line does not know (exit status 2)"},
    {TMsg::OptionNeedsValue, U::Failure, "%1 には値 %2 が必要です", "%1 needs a value %2",
     "an option given without its value (exit status 2)"},
    {TMsg::OptionTwice, U::Failure, "%1 は一度しか指定できません", "%1 can be given only once",
     "an option with a value given more than once (exit status 2)"},
    {TMsg::OptionRange, U::Failure, "%1 の値 %2 は範囲外です (%3 から %4)",
     "the value %2 of %1 is out of range (%3 to %4)",
     "--loops or --jobs with a value that is not a number in its range (exit status 2)"},
    {TMsg::FlagValue, U::Failure, "%1 に値 %2 は指定できません", "%1 takes no value such as %2",
     "a switch given a value other than true or false (exit status 2)"},
    {TMsg::NoPath, U::Failure, "%1 がありません: 変換するファイル、フォルダー、パックを指定して下さい",
     "no %1 given: name the files, folders or packs to convert", "nothing to convert given (exit status 2)"},
    {TMsg::UsageUnclear, U::Failure, "コマンドラインを解釈できません: %1", "the command line is not understood: %1",
     "any other error of the command line, with the parser's own words (exit status 2)"},
    {TMsg::UsageHint, U::Part, "詳しくは --help を付けて実行して下さい。", "Run with --help for more information.", ""},
    {TMsg::HelpSummary, U::Part,
     "YM2151 + PSG のレジスタログ (.rgl) と VGM (.vgm, .vgz) を Standard MIDI File に変換します。",
     "Converts YM2151 + PSG register logs (.rgl) and VGM rips (.vgm, .vgz) into Standard MIDI Files.", ""},
    {TMsg::HelpUsage, U::Part, "使い方", "Usage", ""},
    {TMsg::HelpOptionsBadge, U::Part, "オプション", "OPTIONS", ""},
    {TMsg::HelpPositionals, U::Part, "引数", "Positionals", ""},
    {TMsg::HelpOptions, U::Part, "オプション", "Options", ""},
    {TMsg::HelpRequired, U::Part, "必須", "REQUIRED", ""},
    {TMsg::HelpTextType, U::Part, "文字列", "TEXT", ""},
    {TMsg::HelpHelp, U::Part, "このヘルプを表示して終了する", "Print this help message and exit", ""},
    {TMsg::HelpVersion, U::Part, "バージョンを表示して終了する", "Display program version information and exit", ""},
    {TMsg::HelpBarDelta, U::Part, "1小節のΔタイム、1 から 32767 (既定 192)",
     "delta time of one bar, 1 to 32767 (default 192)", ""},
    {TMsg::HelpNoPan, U::Part, "パンのコントロールチェンジを出力しない", "do not emit pan controller changes", ""},
    {TMsg::HelpIgnoreSoftEnvelope, U::Part,
     "チャンネルの音量をエクスプレッションの変化ではなくノートのベロシティで表す",
     "carry the channel level in the note velocity instead of expression changes", ""},
    {TMsg::HelpExtraMode, U::Part,
     "FM の音色バンク (.vm3) も書き、FM チャンネルはその音色をプログラム番号で選び、ノートはオペレーターの"
     "マルチプル 1 で取る。指定しないときはファイル extramode.txt があるかで決まる (ビルドフォルダーから実行した"
     "プログラムはその横、それ以外は $XDG_CONFIG_HOME/regmidi/、既定では ~/.config/regmidi/ を見る)",
     "also write the FM voice bank (.vm3), the FM channels playing its voices by program number and their notes "
     "taken at operator multiple 1; without it a file extramode.txt decides, looked for beside the program run "
     "from its build folder, else in $XDG_CONFIG_HOME/regmidi/ (by default ~/.config/regmidi/)",
     ""},
    {TMsg::HelpAsHeard, U::Part,
     "FM のノートを音源が鳴らす音程で出す (音源自身のキーコード、F ナンバーとクロック、聞こえるオペレーターの"
     "基音)。鳴っているノートのスライドとビブラートはピッチベンドにする",
     "FM notes at the pitch the chip sounds (its own key codes, F-numbers and clock, the fundamental of the "
     "operators heard), a held note's slides and vibrato as pitch bends",
     ""},
    {TMsg::HelpLoops, U::Part, "VGM のループ部分をデータ全体の後にさらに N 回演奏する、0 から 1000 (既定 0)",
     "play a VGM's loop section N more times after the whole data, 0 to 1000 (default 0)", ""},
    {TMsg::HelpOutputDir, U::Part,
     "出力を各入力の横ではなく DIR に書く (なければ作る)。フォルダーのファイルは指定したフォルダーからのパスを保つ",
     "write the outputs into DIR (made when missing) instead of beside each input; a folder's files keep their "
     "paths below the folder given",
     ""},
    {TMsg::HelpRecursive, U::Part, "フォルダーのサブフォルダーにあるファイルも変換する",
     "convert the files in a folder's subfolders too", ""},
    {TMsg::HelpJobs, U::Part, "同時に行う変換の数、1 から 4096 (既定: コア 1 つに 1 つ)",
     "conversions at once, 1 to 4096 (default: one a core)", ""},
    {TMsg::HelpStdout, U::Part, "一つの入力の MIDI ファイルをファイルではなく標準出力に書く。エクストラモードでは使えない",
     "write the MIDI file of the one input to standard output instead of a file; not in extra mode", ""},
    {TMsg::HelpPath, U::Part,
     "レジスタログか VGM ファイル、フォルダー (その .rgl、.vgm、.vgz ファイルと zip パック)、zip パック (その"
     "メンバーをパックと同じ名前のフォルダーへ)、標準入力は - (ログ、VGM、VGZ か zip パック。出力の名前は stdin)",
     "register logs or VGM files; folders (their .rgl, .vgm and .vgz files, and their zip packs); zip packs "
     "(their members, into a folder named like the pack); - for standard input (a log, VGM, VGZ or zip pack, its "
     "outputs named stdin)",
     ""},
    {TMsg::ChooseFile, U::Part, "対応するファイルを選択して下さい", "Choose a supported file", ""},
    {TMsg::Succeeded, U::Part, "変換に成功しました", "Converted", ""},
    {TMsg::SucceededInto, U::Part, "変換に成功しました: %1", "Converted: %1", ""},
    {TMsg::BatchRunning, U::Part, "変換中 %1/%2", "Converting %1/%2", ""},
    {TMsg::BatchDone, U::Part, "変換 %1 件、失敗 %2 件", "%1 converted, %2 failed", ""},
    {TMsg::BatchDoneInto, U::Part, "変換 %1 件、失敗 %2 件: %3", "%1 converted, %2 failed: %3", ""},
    {TMsg::MoreFailures, U::Part, "ほか %1 件", "%1 more", ""},
    {TMsg::PanCaption, U::Part, "パンを出力する", "Output pan", ""},
    {TMsg::SoftEnvelopeCaption, U::Part, "ソフトエンベロープを無視する", "Ignore soft envelope", ""},
    {TMsg::BarDeltaCaption, U::Part, "1小節のΔタイム", "Delta time of a bar", ""},
    {TMsg::FileButtonCaption, U::Part, "ファイル指定", "Choose file", ""},
    {TMsg::ResetTip, U::Part, "1小節のΔタイムを %1 に戻す", "Reset the delta time of a bar to %1", ""},
    {TMsg::AllSupportedFilter, U::Part, "対応するファイル (*.rgl *.vgm *.vgz *.zip)",
     "Supported files (*.rgl *.vgm *.vgz *.zip)", ""},
    {TMsg::RglFilter, U::Part, "RGL (*rgl)", "RGL (*rgl)", ""},
    {TMsg::VgmFilter, U::Part, "VGM (*.vgm *.vgz)", "VGM (*.vgm *.vgz)", ""},
    {TMsg::PackFilter, U::Part, "zip パック (*.zip)", "zip packs (*.zip)", ""},
};

// The catalog is indexed by the enumeration: every entry in its place.
constexpr bool InOrder() {
    // Finds an entry that is swapped, doubled or left out before the end: leaving out one entry
    // moves all later ones down by one, so the first of them no longer matches its index.
    for (std::size_t i = 0; i < std::size(kCatalog); ++i) {
        if (static_cast<std::size_t>(kCatalog[i].Id) != i) return false;
    }
    // The loop alone would accept a table that merely stops early, since the entries present would
    // still match. Comparing the count with the last message closes that gap. PackFilter stands
    // for the end of TMsg here, so a message added after it has to take its place in this line.
    return static_cast<std::size_t>(TMsg::PackFilter) + 1 == std::size(kCatalog);
}
// Text indexes the table with no check at run time and relies on this one. A misplaced entry stops
// the build instead of showing the wrong sentence.
static_assert(InOrder(), "the catalog's entries follow TMsg");

// The rows are text only: a row here describes a chip and does not make the converter read it.
// Their order is the order in which ChipList prints the names and ConvertedChips hands them out.
// The names have no Japanese form, so both languages share them.
constexpr TChipEntry kChips[] = {
    {"YM2151", "arcade boards, X68000, register logs"},
    {"YM2612", "Mega Drive"},
    {"YM2608", "PC-98"},
    {"YM2203", "PC-88"},
    {"YM2610", "Neo Geo"},
    {"AY-3-8910", "MSX, arcade boards, register logs"},
    {"SN76489", "Master System, Game Gear"},
    {"NES APU", "NES, Famicom"},
    {"Game Boy", "Game Boy"},
    {"HuC6280", "PC Engine"},
    {"K051649", "MSX with a Konami SCC or SCC+"},
    {"YM2413", "MSX-MUSIC, the Master System's FM unit"},
    {"YM3812", "AdLib, Sound Blaster"},
    {"YM3526", "arcade boards"},
    {"Y8950", "MSX-AUDIO"},
    {"YMF262", "Sound Blaster Pro 2, Sound Blaster 16"},
};

// Has to differ from the number of every TLanguage value; otherwise choosing that language would
// look like no choice, and the environment would decide after all.
constexpr int kUnchosen = -1;
// An int and not a TLanguage, so that it can also hold kUnchosen. It is atomic because texts may
// be built on one thread while another sets the language; a plain int would make that a data race.
// Relaxed order is enough at both ends, since no other data is handed over through this value.
std::atomic<int> gChosen{kUnchosen};

// getenv gives null for a variable that does not exist. One that exists but is empty counts as
// unset too, as POSIX has it for the locale variables, so the next variable in line is asked.
bool Set(const char* value) { return value != nullptr && value[0] != '\0'; }

}  // namespace

// Works on the values it is given and never reads the environment itself, so its answer depends on
// the arguments alone. Each of them may be null.
TLanguage LanguageFor(const char* lcAll, const char* lcMessages, const char* lang) {
    // The first variable that is set decides alone, even when it does not name Japanese: LC_ALL=C
    // with LANG=ja_JP.UTF-8 gives English, while an empty LC_ALL with the same LANG gives
    // Japanese. The final "" keeps value from being null, which a string_view cannot be made from.
    const char* value = Set(lcAll) ? lcAll : Set(lcMessages) ? lcMessages : Set(lang) ? lang : "";
    // Only the beginning counts, so "ja", "ja_JP" and "ja_JP.UTF-8" all match whatever territory
    // and encoding follow. The comparison is case-sensitive. Everything else, "C" and the empty
    // string included, falls to English.
    return std::string_view(value).starts_with("ja") ? TLanguage::Japanese : TLanguage::English;
}

// An explicit choice goes before the environment and is looked up anew on each call, so it works
// even after texts have already been built in the environment's language.
TLanguage Language() {
    // Loaded once into a local, so that the test and the cast below see the same value even if
    // another thread sets the language in between.
    const int chosen = gChosen.load(std::memory_order_relaxed);
    if (chosen != kUnchosen) return static_cast<TLanguage>(chosen);
    // Read at the first call that finds no choice, then kept: a later change of these variables
    // has no effect. C++ runs the initialization of a local static exactly once, even when several
    // threads arrive together, so getenv is not repeated for each message.
    static const TLanguage fromEnvironment =
        LanguageFor(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    return fromEnvironment;
}

// Affects the texts built from now on by the Text without a language argument; strings already
// returned stay as they are, and the Text that is given a language ignores it. There is no way
// back to the environment's language through this function, so a program that wants one language
// throughout calls it before its first text.
void SetLanguage(TLanguage language) { gChosen.store(static_cast<int>(language), std::memory_order_relaxed); }

// The span views the constant table itself, which lives as long as the program, so callers may
// keep it. Entry i is the message whose TMsg value is i.
std::span<const TMsgEntry> MessageCatalog() { return kCatalog; }

namespace {

// Standard input where a text names a file: out holds the text before the argument.
// Returns whether the space after the argument goes (Japanese needs none after 標準入力).
bool AppendStandardInput(TLanguage language, std::string& out) {
    // Text calls this function and is called back here. It goes no deeper, because the text of
    // StdinName has no placeholder and so never reaches this function again.
    const std::string name = Text(language, TMsg::StdinName);
    if (language == TLanguage::Japanese) {
        // The word for a file is taken back, since standard input is not a file by name: "ファイル %1
        // は開けません" becomes "標準入力は開けません". The size is in bytes, and removing exactly the matched
        // literal cannot split a character.
        if (std::string_view(out).ends_with("ファイル ")) out.resize(out.size() - std::string_view("ファイル ").size());
        out += name;
        return true;
    }
    // "cannot open the file %1" becomes "cannot open standard input". The test looks at the end of
    // the text built so far, so the wording in the catalog has to match these phrases exactly, the
    // space before the placeholder included, for the change to happen.
    if (std::string_view(out).ends_with("the file ")) {
        out.resize(out.size() - std::string_view("the file ").size());
    } else if (std::string_view(out).ends_with("the register log ") || std::string_view(out).ends_with("the VGM file ")) {
        // These phrases say what kind of data it is, which is worth keeping, so they are joined
        // and not removed: "the register log on standard input has 12 bytes". After other words,
        // as in "the VGM header of %1", the name simply follows.
        out += "on ";
    }
    out += name;
    return false;
}

}  // namespace

// Goes through the pattern once, from left to right, copying plain bytes and putting in the
// arguments. What is put in is not searched again, so a file named "%2.vgm" appears as it is. In
// UTF-8 the bytes of a Japanese character are never equal to "%", so looking at single bytes is
// enough.
std::string Text(TLanguage language, TMsg id, std::initializer_list<std::string_view> args) {
    const TMsgEntry& entry = kCatalog[static_cast<std::size_t>(id)];
    const std::string_view pattern = language == TLanguage::Japanese ? entry.Japanese : entry.English;
    std::string out;
    // Only saves reallocations: the 32 bytes are room for the arguments, and longer ones still
    // fit, as the string grows.
    out.reserve(pattern.size() + 32);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The zero stands in for a character after the last one, so a "%" that ends the pattern is
        // copied as it is and nothing is read past the end.
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        // A placeholder is "%" and one digit from 1 to 9, so "%10" would be the first argument
        // followed by "0". A "%" before anything else is ordinary text and needs no doubling.
        if (pattern[i] == '%' && next >= '1' && next <= '9') {
            // Arguments are found by number, not by turn, so each language can order them its own
            // way. With "0x40", "a command of no known length" and "0x99", the English VgmStopped
            // uses %1, %3, %2: "stopped at offset 0x40 at command 0x99 (a command of no known
            // length)". The Japanese pattern takes them as 1, 2, 3.
            const std::size_t n = static_cast<std::size_t>(next - '1');
            // Steps onto the digit before the argument is checked, so that the digit does not
            // appear in the text when the argument is missing.
            ++i;
            // A placeholder without an argument leaves nothing in its place and raises no error;
            // the words around it stay.
            if (n >= args.size()) continue;
            const std::string_view arg = *(args.begin() + n);
            if (arg != kStandardInputName) {
                // The call has to come first in this condition, since it is what adds the name to
                // the text. The index stands on the digit, so the character after it is the one
                // that followed the placeholder. In Japanese a space there is skipped, giving
                // "標準入力は" without a gap; in English the call returns false and the space stays.
                out += arg;
            } else if (AppendStandardInput(language, out) && i + 1 < pattern.size() && pattern[i + 1] == ' ') {
                ++i;
            }
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// The language is asked for at every call, so a sentence put together from several texts can mix
// languages if SetLanguage runs in between.
std::string Text(TMsg id, std::initializer_list<std::string_view> args) { return Text(Language(), id, args); }

// For a reason that comes from elsewhere, such as the system: "cannot open the file a.vgm" with
// "No such file or directory" gives the two joined by a colon. Without a reason the message stays
// alone, with no colon left hanging. The cause is added as it comes, in whatever language it has.
std::string WithCause(const std::string& message, const std::string& cause) {
    return cause.empty() ? message : message + ": " + cause;
}

// Gives the same rows ChipList joins, so a list made from either names the same chips in the same
// order. The table is constant and the span stays valid for the whole run.
std::span<const TChipEntry> ConvertedChips() { return kChips; }

std::string ChipList() {
    std::string list;
    // The separator goes before each name except the first, which finds the list still empty, so
    // none is left at the end: "YM2151, YM2612, YM2608" and so on. The name is made a std::string
    // first because a character literal and a string_view cannot be added.
    for (const TChipEntry& chip : kChips) list += (list.empty() ? "" : ", ") + std::string(chip.Name);
    return list;
}

}  // namespace regmidi
