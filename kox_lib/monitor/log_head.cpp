/*
 * Renders the start of an HTML log: title, style sheet, script, a header bar with two buttons, and
 * an opened article. The texts are constants; only the device id and the date vary, and one
 * function appends all pieces to the caller's LineOut in document order. The pieces depend on each
 * other: tags opened in one are closed in a later one, and the script finds its buttons by the ids
 * and the class set in kControls. For a local file, the page keeps its live view state in session
 * storage, so it survives the reloads.
 */
#include "monitor/log_head.h"

#include "build_config.h"

#include <cstdio>

namespace kox::monitor {
namespace {

// Stops inside the title element, so the id has to be written next. Without the doctype in front,
// browsers would lay the page out in quirks mode.
constexpr const char kStart[] = "<!DOCTYPE html>\n"
                                "<head>\n"
                                "<title>";

// One rule per line, in the order the page's cascade relies on.
constexpr const char kStyle[] = R"(<style>
body { font-family: monospace; font-size: 17px; margin: 0 }
p { text-indent: 13em hanging; color: darkgray; margin: 0px; border: 0.3em solid white; display: flow-root; scroll-margin-top: 75vh }
details { border-left: 24px solid lightgreen; margin: 8px 0 8px 8px;
  > summary { cursor: pointer; background-color: lightgreen; min-height: 24px; text-indent: 1em hanging; position: sticky; top: 0; border-bottom: 1px solid white } }
details > summary { white-space: pre-line; line-height: 1.4em }
details:not([open]) > summary { max-height: 1.4em; overflow: hidden }
details:not([open]) { overflow: visible; min-height: 24px }
details > details > summary { top: 25px }
details > details > details > summary { top: 50px }
details > details > details > details > summary { top: 75px }
details:has(> summary.fail) { border-color: lightpink;
  > summary { background-color: lightpink } }
header { position: sticky; top: 0; background: slategray; padding: 10px; z-index: 1000; border-bottom: 1px solid #ccc }
header .top-row { display: flex; align-items: center }
header h1 { margin: 0; font-size: 1.2em }
header .controls { display: flex; gap: 5px; margin-top: 8px }
header .logo-link { margin-left: auto }
header .logo-link:hover { background: transparent }
header .logo { height: 40px; cursor: pointer }
[data-tooltip]:hover::after { display: block; position: absolute; top: 0; right: 10px; content: attr(data-tooltip); background: black; color: white; padding: .25em; border-radius: 5px }
.open, .close { background: lightblue; border-color: lightblue; color: black }
.open { margin-top: 3em }
.open a:hover, .close a:hover { background: #9FC6D4 }
.recv { background: white }
.send { background: #E0E0E0; border-color: #E0E0E0 }
.send, .recv { color: black }
.break { background: mistyrose; border-color: mistyrose }
.break a:hover { background: #f1d6d3 }
.recv a:hover, .poll a:hover { background: #efefef }
:target { background: yellow; border-color: yellow }
:target a:hover, :target a:hover { background: #E0E000 }
a:first-child { display: inline-block; width: 13em }
a:first-child span { color: grey; margin-left: 1em }
.payload { margin-left: 2em }
.delay { color: black; font-weight: bold }
.to { float: right; color: grey }
.ok { color: #00C000; font-weight: bold; margin-left: 0 }
a { text-decoration: unset; color: black }
a:hover { background: #D0D0D0 }
.err { font-weight: bold; color: red }
.cmd { font-weight: bold }
.mode { background: burlywood; border-color: burlywood; border-style: solid; border-width: 3px 0.8em; font-weight: bold; border-radius: 4px; margin-left: 0.8em; margin-right: 0.8em }
#livemode-toggle { display: flex; padding: 0; border: 1px solid #999; cursor: pointer }
#livemode-toggle .status { padding: 5px 10px; background: lightgreen; animation: blinker 1s linear infinite }
#livemode-toggle.inactive .status { background: lightcoral; animation: none }
#livemode-toggle .action { padding: 5px 10px; background: #e0e0e0 }
#livemode-toggle:hover .action { background: #d0d0d0 }
@keyframes blinker { 50% { opacity: 0 } }
article.obj-wrapper:not(:last-of-type) { border-bottom: solid slategray; padding-bottom: 0.25em }
article:not(:last-child)>details:not(:has(summary))::before { content: "Annotation was not properly closed" }
article:not(:last-child)>details:not(:has(summary)) { border-color: orange; background-color: orange }
</style>
)";

// The live view reloads a local log once a second while the reader is at
// its end; any other origin cannot follow the file, so it gets no live view.
constexpr const char kScript[] = R"(<script type="text/javascript">
//<![CDATA[
var livemodeToggle = null;
var livemodeAction = null;
var expandBtn = null;
var LIVEMODE_KEY = 'wfyfvxx_mxa_dlxhjsb_cliqvptn';

function addressWithoutFragment() {
  return window.location.href.split('#')[0];
}

window.onload = function() {
  livemodeToggle = document.getElementById('livemode-toggle');
  livemodeAction = livemodeToggle.getElementsByClassName('action')[0];
  expandBtn = document.getElementById('expand-annotations');
  var origin = window.location.origin;
  if (origin && origin !== 'file://' && origin !== 'null') {
    livemodeToggle.style.display = 'none';
    return;
  }
  if (sessionStorage.getItem(LIVEMODE_KEY) === 'true') {
    enableLivemode();
  } else {
    disableLivemode();
    if (!window.location.hash) window.scrollTo(0, document.body.scrollHeight);
  }
};

function enableLivemode() {
  window.scrollTo(0, document.body.scrollHeight);
  livemodeToggle.classList.remove('inactive');
  livemodeAction.textContent = 'Deactivate';
  expandBtn.disabled = true;
  sessionStorage.setItem(LIVEMODE_KEY, 'true');
  setTimeout(reload, 1000);
  if (window.location.hash) window.location.href = addressWithoutFragment();
}

function disableLivemode() {
  livemodeToggle.classList.add('inactive');
  livemodeAction.textContent = 'Activate';
  expandBtn.disabled = false;
  sessionStorage.setItem(LIVEMODE_KEY, 'false');
}

function isLivemode() {
  return sessionStorage.getItem(LIVEMODE_KEY) === 'true' && !window.location.hash;
}

function toggleLivemode() {
  if (isLivemode()) disableLivemode(); else enableLivemode();
}

function reload() {
  if (isLivemode() && isAtBottom()) window.location.replace(addressWithoutFragment());
  else disableLivemode();
}

function isAtBottom() {
  var b = document.body, e = document.documentElement;
  var height = Math.max(b.scrollHeight, b.offsetHeight, b.clientHeight,
                        e.scrollHeight, e.offsetHeight, e.clientHeight);
  return height - window.innerHeight - window.scrollY < 20;
}

function toggleAnnotations() {
  var all = document.getElementsByTagName('details');
  var expand = expandBtn.textContent === 'Expand All Annotations';
  for (var i = 0; i < all.length; i++) {
    if (expand) all[i].setAttribute('open', ''); else all[i].removeAttribute('open');
  }
  expandBtn.textContent = expand ? 'Collapse All Annotations' : 'Expand All Annotations';
}
//]]>
</script>
)";

// The script looks these elements up by id and by the class "action", so renaming one here breaks
// onload. toggleAnnotations() also compares the button's text: with another label here, the first
// click would collapse instead of expand. The expand button stays disabled until disableLivemode()
// enables it. The article has no class, so the style rule that draws a line below obj-wrapper
// articles passes it over.
constexpr const char kControls[] =
    "<div class=\"controls\">\n"
    "<button id=\"expand-annotations\" onclick=\"toggleAnnotations()\" "
    "disabled=\"disabled\">Expand All Annotations</button>\n"
    "<button id=\"livemode-toggle\" onclick=\"toggleLivemode()\"><span "
    "class=\"status\">Live View</span><span class=\"action\">Deactivate</span></button>\n"
    "</div>\n"
    "</header>\n"
    "<article>";

} // namespace

// adopt_file() has this written for a file of size 0, with "?" as the id when the device gives
// none. The caller finishes the line.
void write_document_head(LineOut &out, std::string_view io_id, int year, int month, int day) {
    // Holds any three 32-bit numbers: 4 characters of " on ", three times up to 11, two dashes and
    // the terminator make 40.
    char date[48];
    int n = snprintf(date, sizeof date, " on %04i-%02i-%02i", year, month, day);
    // snprintf returns the length the full text needs, so a result that is negative or too long
    // gives an empty view and the date is left out. For 2024, 3, 7 the text is " on 2024-03-07"
    // and the view has 14 characters.
    std::string_view on_date(date, n > 0 && size_t(n) < sizeof date ? size_t(n) : 0);
    // The id comes from the device and may hold markup characters, hence escaped(); the date is
    // only digits, dashes and " on ".
    out.text(kStart).escaped(io_id).text(on_date).put("</title>\n");
    // The script may precede the elements it uses because it looks them up in onload. Both
    // constants are raw strings that end at the first closing parenthesis followed by a double
    // quote, so that pair must not occur in the CSS or JavaScript.
    out.text(kStyle).text(kScript);
    // The URL macro must be a string literal, as the compiler joins it with its neighbours, and it
    // goes out unescaped.
    out.text("<link rel=\"icon\" href=\"" KOX_BUILD_MAKER_ICON_URL "\">\n"
             "</head>\n"
             "<header>\n"
             "<div class=\"top-row\">\n"
             "<h1>Monitored Data at ");
    out.escaped(io_id).text(on_date).put("</h1>\n");
    // Closes the top row but not the header, so that the buttons in kControls still lie inside the
    // sticky bar.
    out.text("<a class=\"logo-link\" target=\"_blank\" href=\"" KOX_BUILD_MAKER_URL "\">"
             "<img class=\"logo\" src=\"" KOX_BUILD_MAKER_LOGO_URL "\" alt=\"Tesmaro\"></a>\n"
             "</div>\n");
    // Has to come last: it closes the header and opens the article that the following lines go
    // into, or that kArticleStart closes at once.
    out.text(kControls);
}

} // namespace kox::monitor
