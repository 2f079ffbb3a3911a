/*
 * Holds the passphrase vocabulary as one constant text and splits it into a word vector on first
 * use. storedWords is whitespace-separated words inside a raw string literal that begins and ends
 * with a newline. words() tokenizes it once into views of that literal and keeps the result in a
 * function-local static, so later calls return the same vector without rescanning. The list is
 * exactly what the text holds, in its order. Nothing is filtered, deduplicated, sorted or checked
 * for length or case, so editing the text changes the vocabulary directly.
 */
#include "core/generators/WordList.h"

#include <cctype>

namespace {

// Ten lines, each with the words of one or more initial letters.
constexpr std::string_view storedWords = R"(
acorn actor adapt admit adobe adult after agent agree ahead aisle alarm album alert alien alley allow alone alpha amber angel angle ankle apple apron arena argue arise armor arrow aside asset atlas attic audio avoid awake award
bacon badge bagel baker balmy bamboo banjo basil basin batch beach beard beast begin being belly bench berry birch bison blade blank blast blaze blend bless blink block bloom blush board bonus boost booth bound brave bread brick bride brief bring brisk broad brook brush buddy budget build bunny burst butter
cabin cable cactus camel candy canoe canvas cargo carrot carve castle catch cedar chain chair chalk charm chase cheek cheer chess chief child chill choir chord cider cigar civic claim clamp clash clean clear clerk click cliff climb cloak clock cloud clown coach coast cobra cocoa color comet comic coral couch count court cover crane crash crate cream creek crest crisp cross crowd crown cruise crumb crush cubic curve cycle
daily dairy daisy dance delta dense depth derby diary digit diner dizzy dodge donor dough draft drain drama dream dress drift drill drink drive drone dwarf eager eagle early earth easel ebony edge eight elbow elder elect elite ember empty enjoy enter entry equal essay event every exact exile extra
fable fairy faith fancy feast fence ferry fever fiber field fifth fight final first flame flash fleet flesh float flock flood floor flour fluid flute focus foggy force forge forum found frame fresh front frost fruit fudge fully funny gauge genre ghost giant ginger given glade gland glass gleam glide globe gloom glory glove gnome goose gourd grace grade grain grand grant grape graph grasp grass gravy great green greet grill grind groan groom group grove guard guess guest guide guild guitar
habit happy hardy harsh haste hatch haven hazel heart heavy hedge hefty hello herbs hinge hobby holly honey horse hotel house human humid hurry ideal igloo image index indigo inner input ivory jaguar jazz jelly jewel joint jolly judge juice jumbo jumpy jungle kayak kebab kiosk kitten knack knife knock koala label lagoon lance large laser latch laugh layer learn lemon level light lilac limit linen lions liver llama lobby local lodge logic lotus lower loyal lucky lunar lunch lyric
magic major mango manor maple march marsh match maybe mayor meadow medal melon mercy merit merry metal meter midst might minor minty mirth model moist molar money month moose moral motor mount mouse movie mural music nacho naive nasal needle nerve never niche night ninja noble noise north novel nurse oasis ocean offer often olive onion opera orbit order organ otter ounce outer oxide ozone
paddle paint panda panel paper parka party pasta patch pause peace peach pearl pedal penny perch pesto petal phone photo piano piece pilot pinch pixel pizza place plaid plain plane plant plate plaza plumb plush poetry point polar porch pound power press pride prime print prize proof proud prune pulse punch pupil puppy purse puzzle quail quart queen quest quick quiet quill quilt quota quote
radar radio rainy raise ralph ranch rapid raven reach ready realm rebel relax relay reply resin rhino rider ridge rifle right ripen risky river roast robin robot rocky rodeo roman roost rough round route royal rugby ruler rural sadly safari sailor salad salmon salon salty sandy sauce sauna scale scarf scene scent scoop scope score scout scrap scrub seize sense serve seven shade shaft shake shall shape share shark sharp sheep sheet shelf shell shift shine shiny shirt shock shore short shout shrub sight silky since siren sixth skate skill skirt skull sleep slice slide slope small smart smile smoke snack snail snake sneak snowy soapy solar solid solve sonic sound south space spade spare spark spear speed spell spend spice spicy spike spine spiral spoon sport spray squad stack staff stage stair stamp stand stark start state steam steel steep steer stern stick still sting stock stone stool store storm story stout stove strap straw stray strip study stuff style sugar suite sunny super surge sushi swamp swarm sweat sweep sweet swift swing sword syrup
table tacit taken tango taste teach tempo tenth thank theme thick thing think third thorn those three throw thumb tiger tight timber title toast today token tonic tooth topaz torch total touch tough tower trace track trade trail train trait tramp trash tread treat trend trial tribe trick troop trout truck truly trunk trust truth tulip tumble tunic turbo tutor twice twist ultra uncle under union unity upper urban usage usher utter vague valid valley vapor vault vegan velvet venom verse video villa vinyl viola viper virus visit vital vivid vocal vogue voice vowel wafer wagon waist waltz waste watch water weary weave wedge whale wheat wheel while whisk white whole widow width wield windy wiser witty woman woven wrist write yacht yearn yeast yield young youth yummy zebra zesty zippy
)";

}  // namespace

namespace WordList {

// The returned views point into storedWords, a constexpr literal with static storage, so they stay
// valid for the whole program.
const std::vector<std::string_view>& words() {
    // C++ initializes a function-local static once, even under concurrent first calls, so the scan
    // runs a single time.
    static const std::vector<std::string_view> list = [] {
        std::vector<std::string_view> result;
        std::size_t i = 0;
        while (i < storedWords.size()) {
            // Skips any run of whitespace, including the line breaks and the leading and trailing
            // newlines. The cast to unsigned char keeps std::isspace defined for every byte value.
            while (i < storedWords.size() &&
                   std::isspace(static_cast<unsigned char>(storedWords[i])))
                ++i;
            // For example, in "\nacorn actor" the skip stops at 1, the scan ends at 6 giving
            // "acorn", and the next pass gives "actor" from 7 to 12.
            std::size_t start = i;
            while (i < storedWords.size() &&
                   !std::isspace(static_cast<unsigned char>(storedWords[i])))
                ++i;
            // The trailing newline leaves start equal to the text size on the last pass, and this
            // check keeps that empty token out.
            if (i > start) result.push_back(storedWords.substr(start, i - start));
        }
        // Duplicate words in the text would appear twice here and weigh more when picked.
        return result;
    }();
    return list;
}

}  // namespace WordList
