#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

// A stand-in for the boards of an Ethernet detector, for tests and
// benchmarks: each board answers register commands and streams its FIFO
// as acknowledged data packets over UDP on a loopback address. Switches
// disturb the traffic on purpose. Loopback only: a board refuses to bind
// outside 127.0.0.0/8.
namespace board45 {

using Ipv4 = std::array<std::uint8_t, 4>;

struct Endpoint {
    Ipv4 ip{};
    std::uint16_t port = 0;
    bool operator==(const Endpoint& other) const { return ip == other.ip && port == other.port; }
};

constexpr std::uint16_t kBoardPort = 30100;
constexpr std::size_t kPayloadBytes = 1024;
// What a board answers in register 1: the identity the module expects.
constexpr std::uint32_t kIdentity = 0x5A4B3435;

// What a board puts in bytes 2 and 3 of its data packets and end markers,
// which the protocol leaves to it: nothing (0); the word of the data
// request they answer (8 + 256 x the host's request counter); a counter of
// its own, one up per datagram; the request's word in end markers only,
// 0 in data packets; per datagram at random the request's word, that word
// minus or plus 256, or 0; or a new random value in every datagram. Split
// tags: the request's word in data packets and the word of the request one
// (or two) before in end markers, or the reverse.
enum class PacketTag {
    Zero,
    RequestWord,
    OwnCounter,
    EndMarkersOnly,
    NearWords,
    Random,
    EndMarkersOneBack,
    EndMarkersTwoBack,
    DataOneBack,
};

// Datagram kinds a board sends.
enum class Kind { ReadReply, Confirmation, Data, ResentData, EndMarker, ResentEndMarker };

// What becomes of a datagram, in either direction.
struct Fate {
    enum What { Deliver, Drop, Duplicate, Delay } what = Deliver;
    int delay_ms = 0;
    int copies = 2; // of a duplicate
    // Sent to the same peer just before this datagram, whatever becomes of
    // it: a datagram that was still on its way, such as a late packet of an
    // earlier request.
    std::vector<std::uint8_t> preceded_by{};
    // preceded_by goes to the host's data port instead, as a late data
    // packet just before a reply would.
    bool preceded_on_data_port = false;
    // Sent to the same peer right after this datagram when it is delivered,
    // in the same burst: a late datagram that the host finds behind it.
    std::vector<std::uint8_t> followed_by{};
};

struct Outgoing {
    Kind kind;
    std::uint16_t number; // packet number, or end-marker number
    int sent;             // datagrams this board sent before this one
    // The word of the data request the board last took (0 before the
    // first): a filter keyed on it follows the board's own request, even
    // when the board resends after the host has moved on.
    std::uint32_t request = 0;
};

// One datagram as the board saw it.
struct Record {
    bool incoming; // host to board
    Endpoint peer;
    std::vector<std::uint8_t> bytes;
    std::chrono::steady_clock::time_point at;
};

// A device behind a board's register file, such as a camera head: it sees
// the register accesses first and takes those it owns. write and read return
// false for an access that fails: a failed write is confirmed with a wrong
// value and stores nothing, a failed read is not answered. The functions run
// on the board's thread under its lock and must not call back into the board.
struct RegisterHook {
    std::function<bool(std::uint32_t address)> owns;
    std::function<bool(std::uint32_t address, std::uint32_t value)> write;
    std::function<bool(std::uint32_t address, std::uint32_t& value)> read;
};

class Board {
public:
    // Binds ip:30100 and starts answering. Throws std::runtime_error when
    // the address is not a loopback address or cannot be bound.
    Board(int index, const Ipv4& ip);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    const Endpoint& endpoint() const { return endpoint_; }

    void set_register(std::uint32_t address, std::uint32_t value);
    // Hands the registers the hook owns to it; an empty hook removes it.
    void set_register_hook(RegisterHook hook);
    // What register 1 reads; writes to it are resets and leave it alone.
    void set_identity(std::uint32_t identity);
    std::uint32_t register_value(std::uint32_t address) const;
    // Register 12.
    void set_status(std::uint32_t status) { set_register(12, status); }
    // Register 3 reads the FIFO's packets unless fixed here.
    void fix_fifo_count(std::optional<std::uint32_t> count);
    // Appends words (little-endian) to the FIFO; a partial last packet is
    // filled with empty signs.
    void queue_words(const std::vector<std::uint32_t>& words);
    // Words queued again at every start command (register 21 = 4); an
    // interrupt (register 21 = 128) queues the end-of-measurement sign.
    void queue_words_on_start(const std::vector<std::uint32_t>& words);
    std::size_t fifo_packets() const;

    // Disturbances. Filters run on the board's thread under its lock and
    // must not call back into the board.
    void set_outgoing_filter(std::function<Fate(const Outgoing&)> filter);
    void set_incoming_filter(std::function<Fate(const std::vector<std::uint8_t>&)> filter);
    // Drops this share of data packets and end markers at random.
    void set_loss(double share, unsigned seed);
    // The next `count` write confirmations carry a wrong value.
    void send_wrong_confirmations(int count);
    // No answer at all, or no data packets (registers still answered).
    void set_silent(bool silent);
    void set_data_silent(bool silent);
    // Unacknowledged packets are sent again after this long without an
    // acknowledge, and as soon as packets 32 further on are acknowledged;
    // 0: only on the host's resend request.
    void set_ack_timeout(int ms);
    // Packets sent ahead of their acknowledges.
    void set_window(int packets);
    void set_recording(bool on);
    // Sends the end marker right after the last packet, without waiting for
    // the acknowledges, so that lost packets stay lost.
    void set_eager_end(bool on);
    // Holds back this share of the datagrams sent to the host's data port
    // (data packets, resent data, end markers, resent end markers), each by
    // a delay drawn uniformly from [min_delay, max_delay], so that later
    // datagrams overtake it; nothing is lost by it. A datagram that the
    // outgoing filter or the loss already drops, delays, duplicates or
    // follows with another is left to that. Share 0 turns it off.
    // A long delay (say 150 ms for 2 % of the packets) makes late packets:
    // the ack-timeout resend completes the read, and the held original
    // arrives during a later read. With set_packet_tag(RequestWord) that is
    // a tagging board with late packets.
    void set_reordering(double share, std::chrono::microseconds min_delay, std::chrono::microseconds max_delay,
                        unsigned seed);
    // While on, the first confirmation of each data request is lost, though
    // the board takes the request and starts sending its packets. When the
    // host writes the request again, the board confirms it and then resends
    // the previous request's packet 0 as it was, as a board does that
    // thought the acknowledge of that packet was lost.
    void set_lose_first_confirmation(bool on);
    // PacketTag::Zero unless set; takes effect at the next data request.
    void set_packet_tag(PacketTag tag);
    // Every end marker carries this number; by default each request's end
    // marker has the next number (1, 2, ... skipping 0).
    void fix_end_marker_number(std::optional<std::uint16_t> number);

    // Packet ids start at 0 with every data request instead of counting on
    // from the last request's: a board whose data repeat then sends
    // datagrams equal to an earlier request's.
    void set_ids_restart(bool on);
    // After this share of its data sends, the board sends again one of its
    // own data packets of the last `depth` requests, as it was (type 0xAB
    // when `as_first_send`, else marked resent, 0xBB). 0 turns it off.
    void set_replays(double share, int depth, bool as_first_send, unsigned seed);
    // The board stops answering anything after this many more datagrams
    // (0: at once); nullopt: never.
    void die_after(std::optional<int> datagrams);

    // What the board sent for each data request it took: the request's
    // word and the payloads of its packets in order. The record a test
    // judges a read by; the last kSentRequestsKept requests.
    static constexpr std::size_t kSentRequestsKept = 64;
    struct SentRequest {
        std::uint32_t word;
        std::vector<std::vector<std::uint8_t>> payloads;
    };
    std::vector<SentRequest> sent_requests() const;

    std::vector<Record> transcript() const;
    void clear_transcript();
    int resend_requests() const;
    // Data requests finished with an acknowledged end marker.
    int completed_requests() const;

private:
    struct Packet {
        std::uint16_t id;
        std::uint16_t number;
        std::vector<std::uint8_t> payload; // the whole datagram
        bool sent = false;
        bool acked = false;
    };
    using Clock = std::chrono::steady_clock;
    struct Delayed {
        Clock::time_point due;
        bool incoming;
        Endpoint peer;
        std::vector<std::uint8_t> bytes;
    };

    // Datagrams received and sent in bursts, one system call each way: a
    // board that made one call per packet would be slower than the host it
    // is there to measure.
    struct Io;

    void run();
    // Handles what is waiting, up to one burst; the count.
    int receive_burst();
    void flush_sends();
    // How long the loop may wait for datagrams: until the next held one is
    // due, at most 1 ms.
    std::chrono::nanoseconds wait_for_due() const;
    void handle(const Endpoint& from, const std::vector<std::uint8_t>& bytes);
    void handle_data_request(const Endpoint& from, const std::vector<std::uint8_t>& bytes, std::uint32_t word,
                             std::uint32_t data);
    // `lost`: recorded as sent, never delivered.
    void answer(const Endpoint& to, const std::vector<std::uint8_t>& command, std::uint8_t code, std::uint32_t value,
                bool lost = false);
    void write_register(std::uint32_t address, std::uint32_t value);
    void start_request(const Endpoint& host, std::uint32_t word, std::uint32_t count);
    Endpoint data_endpoint(const Endpoint& host) const;
    void acknowledged(std::uint32_t id);
    void pump();
    void resend_unacknowledged();
    void send_packet(Packet& packet, bool resent);
    void send_end_marker(bool resent);
    // Bytes 2 and 3 of the next data packet or end marker.
    std::uint16_t tag_of_next(bool end_marker);
    void resend_previous_first();
    void maybe_replay();
    void send(Kind kind, std::uint16_t number, const Endpoint& to, const std::vector<std::uint8_t>& bytes,
              bool lost = false);
    // The hold of a datagram that would go out now, if reordering picks it.
    std::optional<Clock::duration> reordering_delay(Kind kind, const Fate& fate);
    void hold(bool incoming, const Endpoint& peer, const std::vector<std::uint8_t>& bytes, Clock::duration delay);
    void transmit(const Endpoint& to, const std::vector<std::uint8_t>& bytes);
    void run_due();

    const int index_;
    Endpoint endpoint_;
    int fd_ = -1;

    mutable std::mutex mutex_;
    std::map<std::uint32_t, std::uint32_t> registers_;
    RegisterHook hook_;
    std::uint32_t identity_ = kIdentity;
    std::optional<std::uint32_t> fixed_fifo_count_;
    std::deque<std::vector<std::uint8_t>> fifo_;
    std::vector<std::uint32_t> start_words_;
    std::function<Fate(const Outgoing&)> outgoing_filter_;
    std::function<Fate(const std::vector<std::uint8_t>&)> incoming_filter_;
    double loss_ = 0;
    std::mt19937 random_{1};
    double reorder_share_ = 0;
    std::chrono::microseconds reorder_min_{0};
    std::chrono::microseconds reorder_max_{0};
    std::mt19937 reorder_random_{3};
    bool lose_first_confirmation_ = false;
    std::mt19937 tag_random_{2};
    int wrong_confirmations_ = 0;
    bool silent_ = false;
    bool data_silent_ = false;
    int ack_timeout_ms_ = 20;
    std::size_t window_ = 256;
    bool recording_ = true;
    bool eager_end_ = false;
    PacketTag packet_tag_ = PacketTag::Zero;
    std::optional<std::uint16_t> fixed_end_number_;
    bool ids_restart_ = false;
    double replay_share_ = 0;
    int replay_depth_ = 1;
    bool replay_as_first_ = false;
    std::mt19937 replay_random_{5};
    std::deque<std::vector<std::vector<std::uint8_t>>> replayable_; // datagrams of recent requests
    std::optional<int> dies_after_;
    std::deque<SentRequest> sent_requests_;
    std::array<std::uint32_t, 2> earlier_words_{}; // of the one and two requests before
    std::uint16_t own_tag_ = 0x5A00;
    std::vector<Record> transcript_;
    std::vector<Delayed> delayed_;
    int sent_ = 0;
    int resend_requests_ = 0;
    int completed_requests_ = 0;

    // The data request in progress.
    Endpoint data_host_;
    std::vector<Packet> request_;
    std::size_t next_unsent_ = 0;
    std::size_t in_flight_ = 0;
    std::size_t acked_ = 0;
    std::size_t gap_scan_ = 0; // packets below it were checked for a gap
    std::unique_ptr<Io> io_;   // the board's thread only
    bool request_open_ = false;
    std::uint32_t request_word_ = 0;
    bool end_sent_ = false;
    bool end_acked_ = false;
    std::uint16_t end_id_ = 0;
    std::uint16_t end_number_ = 0;
    std::uint16_t next_id_ = 0x100;
    Clock::time_point last_progress_;
    // Packet 0 of the request before, as last sent (empty when it had
    // none), and whether this request already resent it.
    std::vector<std::uint8_t> previous_first_;
    bool previous_first_resent_ = false;

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Boards 0..count-1 of one detector on consecutive loopback addresses.
class Detector {
public:
    Detector(const Ipv4& first, int count);
    Board& board(int index) { return *boards_.at(static_cast<std::size_t>(index)); }
    int count() const { return static_cast<int>(boards_.size()); }

private:
    std::vector<std::unique_ptr<Board>> boards_;
};

// Words of a hex word file: one hexadecimal word per line; blank lines and
// lines starting with "#" are skipped. Throws std::runtime_error for a file
// that cannot be read or a line that is no word.
std::vector<std::uint32_t> read_hex_words(const std::string& path);

// Sends datagrams from an address that is no board's, to test that the
// host drops them. Loopback only.
class ForeignSender {
public:
    explicit ForeignSender(const Ipv4& ip, std::uint16_t port = 0);
    ~ForeignSender();
    ForeignSender(const ForeignSender&) = delete;
    ForeignSender& operator=(const ForeignSender&) = delete;
    void send(const Endpoint& to, const std::vector<std::uint8_t>& bytes) const;

private:
    int fd_ = -1;
};

// A data packet (or, with an empty payload, an end marker) as a board
// sends it, with `tag` in bytes 2 and 3.
std::vector<std::uint8_t> data_packet(std::uint16_t id, std::uint16_t number, int board, std::uint8_t type,
                                      const std::vector<std::uint8_t>& payload, std::uint16_t tag = 0);

} // namespace board45
