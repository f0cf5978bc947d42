// koxd as users run it: against a real mosquitto (TLS, passwords) and
// simulated readers, watched by a subscriber of its topics.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "koxd_fixture.h"

using namespace koxd_test;
using namespace std::chrono_literals;

namespace {

// The default prefix, then the site and id that write_config() puts into the file. A change to any
// of them must be made here too.
constexpr const char *kBase = "kox/hq/gw1/";

// "2027-01-02T13:04:05.123Z": RFC 3339, UTC, milliseconds.
bool is_utc_time(const std::string &t) {
    // Each d stands for one digit and the other characters for themselves. Only the shape is
    // checked, so a month of 99 would pass. The length is compared first, which keeps the index
    // below within both strings.
    const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ";
    if (t.size() != shape.size()) return false;
    for (size_t i = 0; i < t.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(t[i])) : t[i] != shape[i])
            return false;
    return true;
}

// Gives each test its own directory, broker and configuration path. The order of the members
// matters: tmp comes first because the others take paths from it, and koxd comes last so that it
// is destroyed, and thereby stopped, before the broker and the directory go.
class Gateway : public ::testing::Test {
  public:
    // Only the broker is started here. A test writes its configuration first and then calls
    // start_koxd() itself.
    void SetUp() override { broker.start(); }

    // The configuration file with `readers` ([[reader]] tables) and extra
    // lines for [gateway] and [broker].
    std::string write_config(const std::string &readers, const std::string &gateway_extra = "",
                             const std::string &broker_extra = "") {
        // An existing password file is left alone, so a test can put a wrong or badly protected
        // one in place before calling this.
        std::string password = tmp.file("password");
        if (!std::filesystem::exists(password))
            write_file(password, std::string(Broker::kGatewayPassword) + "\n");
        // A key given twice in one table is not valid TOML, so the usual CA line is left out when
        // the caller supplies its own.
        std::string ca = broker_extra.find("ca_file") == std::string::npos
                             ? "ca_file = \"" + pki().ca + "\"\n"
                             : "";
        // The short intervals keep the tests quick. The readers come last because a table header
        // claims all lines after it, so the extra lines for [gateway] and [broker] must stand
        // before the next header.
        return write_file(config_path,
                          "[gateway]\nsite = \"hq\"\nid = \"gw1\"\nspool = \"" + tmp.file("spool") +
                              "\"\npoll_interval = 50\nstats_interval = 1\n" + gateway_extra +
                              "\n[broker]\nhost = \"127.0.0.1\"\nport = " +
                              std::to_string(broker.port()) + "\nusername = \"koxd\"\n" +
                              "password_file = \"" + password + "\"\n" + ca + broker_extra + "\n" +
                              readers);
    }
    // Ends inside the reader's table, so a caller can append more keys for that reader, such as
    // level or key_file.
    static std::string serial_reader(const std::string &name, const std::string &link) {
        return "[[reader]]\nname = \"" + name + "\"\nport = \"" + link + "\"\n";
    }
    // Every start uses the same configuration path and the same log, so after a restart the log
    // also holds the earlier run's lines.
    void start_koxd(Env env = {}) {
        env.push_back("KOX_LOGS=disabled"); // no traffic logs into the home directory
        koxd.start({KOXD_PATH, "--config", config_path}, tmp.file("koxd.log"), env);
    }
    std::string link(const std::string &name) { return tmp.file(name); }

    // Waits for `n` card events of `reader` (after dropping duplicates).
    bool wait_events(Subscriber &sub, const std::string &reader, size_t n,
                     std::chrono::milliseconds limit = 20s) {
        // Repeated deliveries do not count towards n, as card_events() drops them first.
        return sub.wait_for([&](const auto &m) { return card_events(m, reader).size() >= n; }, limit);
    }
    // Looks through everything received so far, so a match means that the message was seen at some
    // time, not that it is the latest on its topic.
    static bool has(const std::vector<Message> &messages, const std::string &topic,
                    const std::string &fragment) {
        for (const auto &m : messages)
            if (m.topic == topic && m.payload.find(fragment) != std::string::npos) return true;
        return false;
    }
    // Every sequence number from 1 to the last, once each, in order.
    static void expect_unbroken(const std::vector<Message> &events, const std::string &reader) {
        // A fatal failure in a helper leaves only the helper, so the calling test goes on to its
        // later checks.
        for (size_t i = 0; i < events.size(); ++i)
            ASSERT_EQ(json_member(events[i].payload, "seq"), std::to_string(i + 1))
                << reader << " event " << i << ": " << events[i].payload;
    }

    kox_test::TempDir tmp;
    Broker broker{tmp.file("broker")};
    std::string config_path = tmp.file("koxd.toml");
    Daemon koxd;
};

TEST_F(Gateway, CardEventsOfSeveralReadersArriveWithTheirFieldsAndSequenceNumbers) {
    // Each presentation gives two events, entered and left, so three presentations here become the
    // 6 events awaited below and two become 4.
    SimReader door1(link("r1"), presentations(3, 800, 500, 250, "04A1B2"));
    SimReader door2(link("r2"), presentations(2, 900, 500, 250, "1122334455"));
    std::string usb_dir = tmp.file("usb");
    std::filesystem::create_directory(usb_dir);
    chmod(usb_dir.c_str(), 0700);
    Daemon usb;
    std::vector<std::string> usb_args = {KOX_SIM_PATH, "--usb", "4711"};
    for (auto &o : presentations(2, 1000, 500, 250, "E0040150")) usb_args.push_back(o);
    usb.start(usb_args, tmp.file("usb.log"), {"KOX_SIM_USB_DIR=" + usb_dir});
    // Waits up to 5 seconds for the simulator's socket to appear, so that koxd is not started
    // before the USB reader can be found.
    for (int i = 0; i < 500 && !std::filesystem::exists(usb_dir + "/4711.sock"); ++i)
        std::this_thread::sleep_for(10ms);
    // Ready before koxd starts, so the first events are received too.
    Subscriber sub(broker, "watcher", {"kox/#"});
    ASSERT_TRUE(sub.wait_ready());
    write_config(serial_reader("door-1", link("r1")) + serial_reader("door-2", link("r2")) +
                 "[[reader]]\nname = \"lobby\"\nusb = 4711\n");
    // The gateway gets the same directory as the USB simulator, and a preloaded library for the
    // simulated USB side. AddressSanitizer expects its runtime to be loaded first and would stop a
    // sanitizer build because of the preload, so that check is switched off.
    start_koxd({"KOX_SIM_USB_DIR=" + usb_dir, std::string("LD_PRELOAD=") + KOX_HIDSIM_PRELOAD,
                "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});

    ASSERT_TRUE(wait_events(sub, "door-1", 6)) << koxd.log_text();
    ASSERT_TRUE(wait_events(sub, "door-2", 4)) << koxd.log_text();
    ASSERT_TRUE(wait_events(sub, "lobby", 4)) << koxd.log_text();
    auto all = sub.messages();
    struct Expect {
        std::string reader, uid_prefix;
        size_t events;
    };
    for (const Expect &e : {Expect{"door-1", "04A1B2", 6}, Expect{"door-2", "1122334455", 4},
                            Expect{"lobby", "E0040150", 4}}) {
        auto events = card_events(all, e.reader);
        ASSERT_GE(events.size(), e.events);
        expect_unbroken(events, e.reader);
        for (size_t i = 0; i < e.events; ++i) {
            const std::string &p = events[i].payload;
            SCOPED_TRACE(p);
            EXPECT_EQ(events[i].topic, kBase + e.reader + "/card");
            EXPECT_EQ(json_member(p, "v"), "1");
            EXPECT_EQ(json_member(p, "event"), i % 2 ? "left" : "entered");
            char uid[32];
            // Events come in pairs for each card, so i / 2 is the presentation and the remainder
            // by 3 is its card. For door-1, i = 3 is the second card leaving, with uid 04A1B2A1.
            snprintf(uid, sizeof uid, "%s%02X", e.uid_prefix.c_str(), unsigned(0xA0 + (i / 2) % 3));
            EXPECT_EQ(json_member(p, "uid"), uid);
            EXPECT_EQ(json_member(p, "kind"), "0x10");
            EXPECT_EQ(json_member(p, "reader"), e.reader);
            EXPECT_TRUE(is_utc_time(json_member(p, "time")));
        }
        EXPECT_TRUE(has(all, kBase + e.reader + "/state", "\"state\":\"online\""));
        EXPECT_TRUE(has(all, kBase + e.reader + "/info", "\"firmware\":\"KOX-SIM"));
    }
    EXPECT_TRUE(has(all, std::string(kBase) + "lobby/info", "\"serial_number\":4711"));
    // These are the ASCII codes, in hex, of 04A1B2A0, the uid of door-1's first card: 30 is 0, 34
    // is 4, 41 is A, and so on.
    EXPECT_TRUE(has(all, std::string(kBase) + "door-1/autoread", "\"message\":\"3034413142324130\""));
    EXPECT_TRUE(has(all, std::string(kBase) + "state", "\"state\":\"online\""));
    EXPECT_TRUE(sub.wait_for([](const auto &m) { return has(m, "kox/hq/gw1/stats", "\"events\":"); }, 5s));
    // A late subscriber gets the retained state and information at once.
    Subscriber late(broker, "late", {"kox/hq/gw1/+/info"});
    // One information message for each of the three readers. The retained flag shows that the
    // broker had kept them, rather than the gateway sending them anew.
    EXPECT_TRUE(late.wait_for([](const auto &m) { return m.size() >= 3 && m[0].retained; }, 5s));
}

TEST_F(Gateway, AllowedCommandsRunAndOthersAreRefusedWithAnError) {
    Subscriber *subscriber = nullptr;
    // The state messages are needed only to know when to begin, so they are left out of the
    // answers. The pointer is null until sub exists, so this must not be called before it is set.
    auto answer_list = [&] {
        std::vector<Message> out;
        for (auto &m : subscriber->messages())
            if (m.topic.find("/state") == std::string::npos) out.push_back(m);
        return out;
    };
    SimReader door1(link("r1"), {});
    Subscriber sub(broker, "commander", {"test/answers", "kox/hq/gw1/+/cmd/response", "kox/hq/gw1/door-1/state"});
    write_config(serial_reader("door-1", link("r1")));
    start_koxd();
    // The gateway subscribes to its commands before it tells its readers' state.
    ASSERT_TRUE(sub.wait_for([](const auto &m) { return has(m, "kox/hq/gw1/door-1/state", "\"online\""); }, 10s));
    subscriber = &sub;
    std::string cmd = std::string(kBase) + "door-1/cmd";
    // n is a running total since the test began, not a number of new answers. The condition
    // ignores the list it is handed and uses the filtered one instead.
    auto answers = [&](size_t n) {
        return sub.wait_for([&](const auto &) { return answer_list().size() >= n; }, 10s);
    };
    // The reader may not be open yet: ask until it answers.
    for (int i = 0; i < 50; ++i) {
        sub.publish(cmd, R"({"command": "Sys.GetInfo"})", "test/answers", "ask-" + std::to_string(i));
        // An offline reader is answered as well, so every request adds exactly one answer and
        // request i brings the total to i + 1.
        ASSERT_TRUE(answers(size_t(i + 1))) << koxd.log_text();
        if (answer_list().back().payload.find("offline") == std::string::npos) break;
        std::this_thread::sleep_for(100ms);
    }
    Message info = answer_list().back();
    EXPECT_EQ(info.topic, "test/answers");
    EXPECT_EQ(json_member(info.payload, "status"), "0x00000000") << info.payload;
    EXPECT_EQ(json_member(info.payload, "status_name"), "KOX_OK");
    EXPECT_EQ(json_member(info.payload, "response").size(), 82u); // 41 bytes
    // The correlation data must come back as it was sent. Which attempt succeeded is not known
    // beforehand, so only the common start ask- is compared.
    EXPECT_EQ(std::string(info.correlation.begin(), info.correlation.end()).rfind("ask-", 0), 0u);

    struct Case {
        const char *request, *answer_fragment;
    };
    // The command given as 0x0100 is the one that is allowed: its answer carries a reader status,
    // no tag, since this simulator has no card. The others are refused with a text that says why.
    const Case cases[] = {
        {R"({"command": "VHL.Write", "params": "0001"})", "is not allowed on this gateway"},
        {R"({"command": "Sys.CfgSetValue"})", "is not allowed on this gateway"},
        {R"({"command": "0x0100", "params": "00000000", "id": "by-code"})", "\"status_name\":\"KOX_VHL_ErrNoTag\""},
        {R"({"command": "Sys.GetInfo", "params": "XYZ"})", "params must be hex digits"},
        {R"({"command": "No.Such"})", "unknown command No.Such"},
        {R"(not json)", "must be a JSON object"},
    };
    // From here on each request is followed by waiting for one more answer than before, so the
    // last element of the list belongs to the request just sent.
    size_t seen = answer_list().size();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        sub.publish(cmd, c.request, "test/answers", "x");
        ASSERT_TRUE(answers(++seen));
        EXPECT_NE(answer_list().back().payload.find(c.answer_fragment), std::string::npos)
            << answer_list().back().payload;
    }
    EXPECT_NE(koxd.log_text().find("command VHL.Write refused: it is not on the allow-list"),
              std::string::npos);
    // A response topic inside the event tree is not taken.
    sub.publish(cmd, R"({"command": "Sys.GetInfo", "id": 5})", std::string(kBase) + "door-1/card", "y");
    ASSERT_TRUE(answers(++seen));
    EXPECT_EQ(answer_list().back().topic, std::string(kBase) + "door-1/cmd/response");

    // MQTT 3.1.1: no response topic or correlation data; the answer goes to
    // .../cmd/response with the request's id.
    koxd.stop(SIGTERM);
    write_config(serial_reader("door-1", link("r1")), "", "protocol = \"3.1.1\"\n");
    start_koxd();
    for (int i = 0; i < 50; ++i) {
        // Without correlation data the id is what ties an answer to its request. Counting from 100
        // sets these ids apart from the 5 used above.
        sub.publish(cmd, R"({"command": "Sys.GetInfo", "id": )" + std::to_string(100 + i) + "}");
        ASSERT_TRUE(answers(++seen)) << koxd.log_text();
        if (answer_list().back().payload.find("offline") == std::string::npos) break;
        std::this_thread::sleep_for(100ms);
    }
    Message old = answer_list().back();
    EXPECT_EQ(old.topic, std::string(kBase) + "door-1/cmd/response");
    EXPECT_EQ(json_member(old.payload, "status_name"), "KOX_OK") << old.payload;
    // Any attempt may have been the one that succeeded, so the id is only known to be 100 or more.
    EXPECT_GE(std::stoi(json_member(old.payload, "id")), 100);
    EXPECT_NE(koxd.log_text().find("(MQTT 3.1.1)"), std::string::npos);
}

// The cards keep coming across the outage: at one every 450 ms, about five presentations per
// reader fall into the 2.5 seconds without a broker. The gateway has to hold those events back,
// and the subscriber's kept session has to receive them afterwards.
TEST_F(Gateway, BrokerStoppedAndRestartedWhileCardsArriveLosesNoEvent) {
    constexpr int kCards = 14;
    SimReader door1(link("r1"), presentations(kCards, 600, 450, 300, "0A0B0C"));
    SimReader door2(link("r2"), presentations(kCards, 700, 450, 300, "0D0E0F"));
    auto sub = std::make_unique<Subscriber>(broker, "keeper", std::vector<std::string>{"kox/+/+/+/card"});
    ASSERT_TRUE(sub->wait_ready());
    write_config(serial_reader("door-1", link("r1")) + serial_reader("door-2", link("r2")));
    start_koxd();
    ASSERT_TRUE(wait_events(*sub, "door-1", 2)) << koxd.log_text();
    // Longer than one presentation interval, so the broker goes away in the middle of a running
    // series and not right at its start.
    std::this_thread::sleep_for(600ms);
    broker.stop();
    std::this_thread::sleep_for(2500ms); // cards keep arriving meanwhile
    broker.start();
    size_t duplicates = 0;
    for (const char *reader : {"door-1", "door-2"}) {
        SCOPED_TRACE(reader);
        // 14 cards give 28 events per reader, entered and left for each.
        EXPECT_TRUE(wait_events(*sub, reader, 2 * kCards, 30s)) << koxd.log_text();
        auto events = card_events(sub->messages(), reader, &duplicates);
        expect_unbroken(events, reader);
        // The count is capped at 28, so the unsigned subtraction cannot wrap when more arrive. 27
        // events would give 1 lost.
        size_t lost = 2 * kCards - std::min<size_t>(events.size(), 2 * kCards);
        std::printf("broker restart, %s: %zu events delivered, %zu lost, %zu duplicates dropped\n",
                    reader, events.size(), lost, duplicates);
        EXPECT_EQ(lost, 0u);
    }
    EXPECT_NE(koxd.log_text().find("lost the connection to the broker"), std::string::npos);
}

// The sequence numbers of the events the spool still holds, from its journal.
std::set<long> spooled_seqs(const std::string &journal, const std::string &stream) {
    std::ifstream in(journal);
    // Replays the journal line by line. An E line adds an event with its id, stream and sequence
    // number; an A or X line with the same id takes it away again. So E 7 door-1/card 3 followed
    // by A 7 leaves nothing.
    std::map<long, long> seq_of_id;
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        char kind;
        long id, seq;
        std::string s;
        f >> kind >> id;
        // Events of other streams are skipped, though their ids may still turn up in A and X
        // lines, where erasing an unknown id does nothing.
        if (kind == 'E' && (f >> s >> seq) && s == stream) seq_of_id[id] = seq;
        if (kind == 'A' || kind == 'X') seq_of_id.erase(id);
    }
    std::set<long> out;
    for (auto &[id, seq] : seq_of_id) out.insert(seq);
    return out;
}

// SIGKILL gives the gateway no chance to save anything, so only what is already in the journal can
// survive. The journal is therefore read just before the kill and its events are looked for after
// the restart.
TEST_F(Gateway, GatewayKilledAndRestartedLosesNothingSpooled) {
    constexpr int kCards = 12;
    SimReader door1(link("r1"), presentations(kCards, 600, 450, 300, "5A5B5C"));
    Subscriber sub(broker, "keeper", {"kox/+/+/+/card"});
    ASSERT_TRUE(sub.wait_ready());
    write_config(serial_reader("door-1", link("r1")));
    start_koxd();
    ASSERT_TRUE(wait_events(sub, "door-1", 1)) << koxd.log_text();
    broker.stop();
    // Time for about four presentations at 450 ms each, all of which have to go to the spool.
    std::this_thread::sleep_for(1800ms);
    std::set<long> spooled = spooled_seqs(tmp.file("spool/journal"), "door-1/card");
    koxd.stop(SIGKILL);
    // With an empty set the checks below would pass without showing anything.
    ASSERT_FALSE(spooled.empty()) << "nothing was spooled while the broker was away";
    start_koxd();
    std::this_thread::sleep_for(800ms);
    broker.start();
    // All 12 cards would give 24 events. Two fewer are accepted because a card may come and go
    // while no gateway is running to see it.
    ASSERT_TRUE(wait_events(sub, "door-1", 2 * kCards - 2, 30s)) << koxd.log_text();
    ASSERT_TRUE(sub.wait_for([&](const auto &m) {
        auto events = card_events(m, "door-1");
        // The numbers run from 1 without gaps, so having as many events as the highest spooled
        // number means that every spooled one has arrived.
        return events.size() >= size_t(*spooled.rbegin());
    }, 10s));
    auto events = card_events(sub.messages(), "door-1");
    expect_unbroken(events, "door-1");
    size_t lost = 0;
    // By the same rule, a spooled number above the count of events did not arrive. With 22 events,
    // number 23 would be lost and number 22 not.
    for (long seq : spooled) lost += seq > long(events.size());
    std::printf("gateway SIGKILL: %zu events were spooled at the kill, %zu lost; %zu events in all\n",
                spooled.size(), lost, events.size());
    EXPECT_EQ(lost, 0u);
    EXPECT_NE(koxd.log_text().find("events from an earlier run to deliver"), std::string::npos);
}

// The subscriber's session is set up while the broker still runs; the broker is then stopped
// before koxd starts. So no event can be delivered early, and all of them have to pass through the
// spool of two.
TEST_F(Gateway, FullSpoolDropsTheOldestEventsAndCountsThem) {
    Subscriber sub(broker, "counter", {"kox/hq/gw1/stats", "kox/+/+/+/card"});
    ASSERT_TRUE(sub.wait_ready());
    broker.stop();
    SimReader door1(link("r1"), presentations(4, 300, 400, 250, "77"));
    write_config(serial_reader("door-1", link("r1")) + "autoread = false\n", "spool_limit = 2\n");
    start_koxd();
    std::this_thread::sleep_for(2500ms); // 8 events, 2 kept
    broker.start();
    // Gives the count from the first stats message that arrives, or -1 while there is none, which
    // sets no message apart from a count of 0.
    auto dropped = [&] {
        for (const auto &m : sub.messages())
            if (m.topic == "kox/hq/gw1/stats") return std::stoi(json_member(m.payload, "dropped"));
        return -1;
    };
    ASSERT_TRUE(sub.wait_for([&](const auto &) { return dropped() >= 0; }, 15s)) << koxd.log_text();
    int drops = dropped();
    // Normally 8 events less the 2 kept make 6 drops. One missed card takes two events away, which
    // leaves 4 as the least accepted.
    EXPECT_GE(drops, 4) << "8 events (unless the gateway missed a card), 2 kept";
    ASSERT_TRUE(wait_events(sub, "door-1", 2, 5s)) << [&] {
        std::string all;
        for (auto &m : sub.messages()) all += m.topic + " " + m.payload + "\n";
        return all + koxd.log_text();
    }();
    // The two newest arrive, numbered after the dropped ones.
    auto events = card_events(sub.messages(), "door-1");
    // Dropped events use up their sequence numbers, so a subscriber can see the gap: after 6 drops
    // the two that are delivered carry 7 and 8.
    EXPECT_EQ(json_member(events[0].payload, "seq"), std::to_string(drops + 1));
    EXPECT_EQ(json_member(events[1].payload, "seq"), std::to_string(drops + 2));
    EXPECT_NE(koxd.log_text().find("spool full (2 events)"), std::string::npos);
}

TEST_F(Gateway, ReaderUnpluggedAndBackGoesOfflineAndOnline) {
    // The presentation has no stay time, so the card is not taken off by the simulator's schedule.
    // The left event expected later must come from losing the reader.
    auto door1 = std::make_unique<SimReader>(link("r1"), std::vector<std::string>{"--card", "a=CAFE01", "--present", "a@300"});
    Subscriber sub(broker, "watcher", {"kox/hq/gw1/door-1/#"});
    write_config(serial_reader("door-1", link("r1")));
    start_koxd();
    ASSERT_TRUE(wait_events(sub, "door-1", 1)) << koxd.log_text();
    door1->stop();
    ASSERT_TRUE(wait_events(sub, "door-1", 2)); // the card cannot be seen any more
    EXPECT_EQ(json_member(card_events(sub.messages(), "door-1")[1].payload, "event"), "left");
    ASSERT_TRUE(sub.wait_for([](const auto &m) { return has(m, "kox/hq/gw1/door-1/state", "\"offline\""); }, 5s));
    // The new simulator uses the same link, so the configured port leads to it without a change of
    // the file. The long limit below leaves the gateway time to try the port again.
    door1 = std::make_unique<SimReader>(link("r1"), std::vector<std::string>{"--card", "a=CAFE01", "--present", "a@100"});
    ASSERT_TRUE(wait_events(sub, "door-1", 3, 40s)) << koxd.log_text();
    auto events = card_events(sub.messages(), "door-1");
    EXPECT_EQ(json_member(events[2].payload, "event"), "entered");
    EXPECT_EQ(json_member(events[2].payload, "uid"), "CAFE01");
    auto m = sub.messages();
    // Exactly two: one for the first opening and one for the return. Another would mean that the
    // state had changed in between or was reported twice.
    EXPECT_EQ(std::count_if(m.begin(), m.end(), [](const Message &x) {
                  return x.topic == "kox/hq/gw1/door-1/state" && x.payload.find("\"online\"") != std::string::npos;
              }), 2);
}

TEST_F(Gateway, SighupAddsAndRemovesReadersAndSigtermEndsCleanly) {
    SimReader door1(link("r1"), {});
    SimReader door2(link("r2"), {});
    Subscriber sub(broker, "watcher", {"kox/hq/gw1/+/state", "kox/hq/gw1/state"});
    write_config(serial_reader("door-1", link("r1")));
    start_koxd();
    ASSERT_TRUE(sub.wait_for([](const auto &m) { return has(m, "kox/hq/gw1/door-1/state", "\"online\""); }, 10s));
    // The file is replaced first and the signal sent afterwards, as the signal is what makes the
    // gateway read it again.
    write_config(serial_reader("door-2", link("r2")));
    kill(koxd.pid(), SIGHUP);
    ASSERT_TRUE(sub.wait_for([](const auto &m) { return has(m, "kox/hq/gw1/door-2/state", "\"online\""); }, 10s))
        << koxd.log_text();
    // door-1's retained state is taken away (an empty retained message).
    ASSERT_TRUE(sub.wait_for([](const auto &m) {
        return std::any_of(m.begin(), m.end(), [](const Message &x) {
            return x.topic == "kox/hq/gw1/door-1/state" && x.payload.empty();
        });
    }, 5s));
    EXPECT_NE(koxd.log_text().find("1 readers stopped, 1 started, 0 kept"), std::string::npos);
    // door-2 moved to another port: restarted, and its state ends online.
    size_t before = sub.messages().size();
    write_config(serial_reader("door-2", link("r1")));
    kill(koxd.pid(), SIGHUP);
    auto last_door2_state = [&] {
        // An empty result means no new state yet, so a removal, whose payload is empty, is given a
        // text of its own.
        std::string last;
        auto m = sub.messages();
        for (size_t i = before; i < m.size(); ++i)
            if (m[i].topic == "kox/hq/gw1/door-2/state") last = m[i].payload.empty() ? "(removed)" : m[i].payload;
        return last;
    };
    ASSERT_TRUE(sub.wait_for([&](const auto &) { return last_door2_state().find("\"online\"") != std::string::npos; }, 10s));
    // A late message from the reader being stopped could still overwrite the new state. The pause
    // lets it arrive, and the last state is then checked once more.
    std::this_thread::sleep_for(300ms);
    EXPECT_NE(last_door2_state().find("\"online\""), std::string::npos) << last_door2_state();

    auto asked = std::chrono::steady_clock::now();
    kill(koxd.pid(), SIGTERM);
    int status = koxd.wait_exit(5s);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    std::printf("SIGTERM to exit: %lld ms\n", static_cast<long long>(took.count()));
    // If the gateway does not end within the limit, the status is -1, which does not read as a
    // normal exit, so a hang fails here too.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << koxd.log_text();
    ASSERT_TRUE(sub.wait_for([](const auto &m) { return has(m, "kox/hq/gw1/state", "the gateway stopped"); }, 5s));
    // The broker publishes the will when a connection ends without a proper disconnect. The pause
    // gives such a message time to arrive before its absence is checked.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(has(sub.messages(), "kox/hq/gw1/state", "the connection to the gateway was lost"))
        << "the will was published after a clean end";
    EXPECT_TRUE(has(sub.messages(), "kox/hq/gw1/door-2/state", "the gateway stopped"));
}

TEST_F(Gateway, SecureChannelReadersTakeTheirKeyFromAFileOfSafeMode) {
    const char *key = "00112233445566778899AABBCCDDEEFF";
    // Both simulators hold the same key and both key files have the same contents. Only the file
    // modes differ, so a difference between the two readers comes from the modes.
    SimReader door1(link("r1"), {"--secure", "--card", "a=0A0B0C0D", "--present", "a@300"},
                    {{"KOX_SIM_SEC_KEY1", key}});
    SimReader door2(link("r2"), {"--secure"}, {{"KOX_SIM_SEC_KEY1", key}});
    write_file(tmp.file("door1.key"), std::string(key) + "\n", 0600);
    // With 0644 the group and others may read the file. The gateway has to refuse it and give the
    // reason in the reader's state.
    write_file(tmp.file("door2.key"), std::string(key) + "\n", 0644);
    Subscriber sub(broker, "watcher", {"kox/hq/gw1/#"});
    ASSERT_TRUE(sub.wait_ready());
    // The extra keys follow each reader's own lines and so belong to that reader's table.
    write_config(serial_reader("door-1", link("r1")) + "level = 1\nkey_file = \"" +
                 tmp.file("door1.key") + "\"\n" + serial_reader("door-2", link("r2")) +
                 "level = 1\nkey_file = \"" + tmp.file("door2.key") + "\"\n");
    start_koxd();
    ASSERT_TRUE(wait_events(sub, "door-1", 1)) << koxd.log_text();
    EXPECT_EQ(json_member(card_events(sub.messages(), "door-1")[0].payload, "uid"), "0A0B0C0D");
    EXPECT_TRUE(has(sub.messages(), "kox/hq/gw1/door-1/info", "\"secure_level\":1"));
    ASSERT_TRUE(sub.wait_for([](const auto &m) {
        return has(m, "kox/hq/gw1/door-2/state", "may be read or changed by other users");
    }, 5s)) << koxd.log_text();
    // Both files have been handled by now, the accepted one and the refused one, so neither case
    // may have put the key into the log.
    EXPECT_EQ(koxd.log_text().find(key), std::string::npos) << "the key was logged";
}

// A broker of MQTT 3.1.1 only: it answers an MQTT 5 CONNECT with its own
// version's "unacceptable protocol version" and accepts a 3.1.1 one.
TEST(GatewayProtocol, ABrokerOfMqtt311IsSpokenToIn311) {
    // A plain socket plays the broker, with no TLS, so the configuration below names neither a CA
    // nor a password. The port is picked by the kernel and read back for the file.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
    listen(listener, 4);
    std::atomic<int> levels_seen{0}; // bit 0: 3.1.1 (4), bit 1: 5
    std::thread broker([&] {
        // The gateway first reaches the port with a bare connection of its own
        // (closed without a byte); those are passed over.
        for (int i = 0, answered = 0; i < 8 && answered < 2; ++i) {
            int c = accept(listener, nullptr, nullptr);
            // The way out when the main thread shuts the listener down while this one still waits
            // for a connection.
            if (c < 0) return;
            uint8_t head[16] = {};
            size_t got = 0;
            // Ten bytes are enough to reach the level byte at index 9, the later of its two
            // possible places. The data may come in pieces, hence the loop.
            while (got < 10) {
                ssize_t n = read(c, head + got, sizeof head - got);
                if (n <= 0) break;
                got += size_t(n);
            }
            // Fixed header (type, remaining length in 1 or 2 bytes), name "MQTT", level.
            size_t at = (head[1] & 0x80) ? 9 : 8;
            // The level follows one type byte, the length, two bytes of name length and the four
            // letters: 1 + 1 + 2 + 4 = 8, or 9 when the high bit says that the length has a second
            // byte. A packet too short to hold it gives 0.
            uint8_t level = got > at ? head[at] : 0;
            // A connection without a byte is not counted as answered.
            if (got == 0) {
                close(c);
                continue;
            }
            ++answered;
            levels_seen |= level == 4 ? 1 : level == 5 ? 2 : 0;
            // A CONNACK of two bytes: no session present, then the return code, 0 to accept or 1
            // for an unacceptable protocol version.
            const uint8_t connack[4] = {0x20, 0x02, 0x00, uint8_t(level == 4 ? 0 : 1)};
            if (write(c, connack, sizeof connack) != 4) {}
            // Keeps the accepted connection open long enough for the gateway to log it; after a
            // refusal the socket is closed at once.
            if (level == 4) std::this_thread::sleep_for(1500ms);
            close(c);
        }
    });
    kox_test::TempDir tmp;
    std::string config = write_file(tmp.file("koxd.toml"),
        "[gateway]\nsite = \"hq\"\nid = \"gw1\"\nspool = \"" + tmp.file("spool") +
        "\"\n[broker]\nhost = \"127.0.0.1\"\nport = " + std::to_string(ntohs(a.sin_port)) + "\n");
    Daemon koxd;
    koxd.start({KOXD_PATH, "--config", config}, tmp.file("koxd.log"), {"KOX_LOGS=disabled"});
    for (int i = 0; i < 500 && koxd.log_text().find("(MQTT 3.1.1)") == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
    koxd.stop(SIGTERM);
    // Shutting the socket down wakes the thread if it is still blocked in accept(); without that,
    // the join below might never return.
    shutdown(listener, SHUT_RDWR);
    close(listener);
    broker.join();
    // 3 is both bits: 2 from the MQTT 5 attempt and 1 from the 3.1.1 one.
    EXPECT_EQ(levels_seen.load(), 3) << "an MQTT 5 attempt, then an MQTT 3.1.1 one";
    EXPECT_NE(koxd.log_text().find("does not speak MQTT 5: using MQTT 3.1.1"), std::string::npos)
        << koxd.log_text();
    EXPECT_NE(koxd.log_text().find("(MQTT 3.1.1)"), std::string::npos) << koxd.log_text();
}

// A broker address that does not answer (here: a port whose accept queue is
// full, so its SYNs are dropped) holds no part of the gateway: SIGTERM ends
// it at once.
TEST(GatewayProtocol, ABrokerThatDoesNotAnswerDoesNotHoldTheStop) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
    // Nobody accepts on this socket, and the smallest backlog lets the few connections below fill
    // its queue.
    listen(listener, 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        // Non-blocking: the connection is still being made when this returns.
        (void)connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a);
        // The sockets stay open until the end of the test, so that they go on occupying the queue
        // while the gateway tries to connect.
        fillers.push_back(c);
    }
    kox_test::TempDir tmp;
    std::string config = write_file(tmp.file("koxd.toml"),
        "[gateway]\nsite = \"hq\"\nid = \"gw1\"\nspool = \"" + tmp.file("spool") +
        "\"\n[broker]\nhost = \"127.0.0.1\"\nport = " + std::to_string(ntohs(a.sin_port)) + "\n");
    Daemon koxd;
    koxd.start({KOXD_PATH, "--config", config}, tmp.file("koxd.log"), {"KOX_LOGS=disabled"});
    std::this_thread::sleep_for(1500ms); // its connection attempt is under way
    auto asked = std::chrono::steady_clock::now();
    kill(koxd.pid(), SIGTERM);
    // A gateway stuck in its connection attempt would run past the limit, and the -1 then fails
    // the exit check below.
    int status = koxd.wait_exit(5s);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    std::printf("SIGTERM to exit while the broker does not answer: %lld ms\n", static_cast<long long>(took.count()));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << koxd.log_text();
    for (int c : fillers) close(c);
    close(listener);
}

TEST_F(Gateway, BrokerAndFileProblemsAreReportedClearly) {
    // exits tells the two kinds of problem apart: a refused login or certificate leaves the
    // gateway running, so the test waits for the message and stops it, while a badly protected
    // password file has to end it with status 1.
    struct Case {
        const char *what;
        std::function<void(Gateway &)> prepare;
        const char *message;
        bool exits;
    };
    const Case cases[] = {
        {"wrong password", [](Gateway &g) {
             // Written before write_config(), which keeps a password file that already exists.
             write_file(g.tmp.file("password"), "not-the-password\n");
             g.write_config("");
         }, "check [broker] username and password_file", false},
        {"wrong CA", [](Gateway &g) {
             // This CA did not sign the broker's certificate, so the gateway must turn the broker
             // down although the password is right.
             g.write_config("", "", "ca_file = \"" + pki().other_ca + "\"\n");
         }, "certificate verify failed", false},
        {"password file others can read", [](Gateway &g) {
             write_file(g.tmp.file("password"), std::string(Broker::kGatewayPassword) + "\n", 0644);
             g.write_config("");
         }, "may be read or changed by other users", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The log is opened for appending, so a message from the case before could be taken for
        // this one's.
        std::filesystem::remove(tmp.file("koxd.log"));
        // Without this the wrong password of the first case would stay in place for the second, as
        // write_config() replaces only a missing file.
        std::filesystem::remove(tmp.file("password"));
        c.prepare(*this);
        start_koxd();
        if (c.exits) {
            int status = koxd.wait_exit(10s);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
        } else {
            for (int i = 0; i < 500 && koxd.log_text().find(c.message) == std::string::npos; ++i)
                std::this_thread::sleep_for(10ms);
            koxd.stop(SIGTERM);
        }
        std::string log = koxd.log_text();
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        // Checked in every case, whether the right password was in use or not.
        EXPECT_EQ(log.find(Broker::kGatewayPassword), std::string::npos) << "the password was logged";
    }
}

TEST_F(Gateway, CheckValidatesTheFileAndTheSecretsItNames) {
    // The port needs no reader behind it, because the check has to succeed with /dev/null there.
    write_config(serial_reader("door-1", "/dev/null"));
    Daemon check;
    check.start({KOXD_PATH, "--check", "--config", config_path}, tmp.file("check.log"));
    int status = check.wait_exit(10s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << check.log_text();
    EXPECT_NE(check.log_text().find("the configuration is valid: gateway gw1 of site hq, 1 readers"),
              std::string::npos);
    // The file is well formed this time, but its key file does not exist. The check has to open
    // the files that are named, and not only parse the configuration, to end with status 1.
    write_config(serial_reader("door-1", "/dev/null") + "key_file = \"" + tmp.file("nokey") +
                 "\"\nlevel = 1\n");
    Daemon bad;
    bad.start({KOXD_PATH, "--check", "--config", config_path}, tmp.file("bad.log"));
    status = bad.wait_exit(10s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_NE(bad.log_text().find("cannot open the key file"), std::string::npos) << bad.log_text();
}

} // namespace
