/*
 * Plays boards on the loopback network: each Board answers register reads and writes, serves its
 * FIFO packets on request, and adds the loss, delay, replay and wrong answers its caller sets up.
 * One thread per board takes bursts of datagrams, passes them to handle, runs held datagrams that
 * are due and flushes what is queued to send. A data request goes through start_request to pump,
 * which sends more packets as acknowledges come in and ends with an end marker. mutex_ guards the
 * settings and protocol state shared with callers; the Io buffers belong to the board's thread
 * alone.
 */
#include "modules/module45/emulator/BoardEmulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace board45 {

namespace {

// Command words as the board reads them: bits 8-15 from byte 8, bits 0-7
// from bytes 14-17.
constexpr std::uint32_t kRead = 0;
constexpr std::uint32_t kResend = 2;
// Compared with the low byte of the word only: bits 8-15 carry the request's counter, so 0x0308 is
// a request with counter 3.
constexpr std::uint32_t kRequest = 8;
constexpr std::uint32_t kAck = 9;
constexpr std::uint8_t kReadReplyCode = 0x12;
constexpr std::uint8_t kConfirmCode = 0x13;
constexpr std::uint32_t kIdentityRegister = 1;
constexpr std::uint32_t kFifoRegister = 3;
constexpr std::uint32_t kDataPortRegister = 5;
constexpr std::uint32_t kCommandRegister = 21;
constexpr std::uint32_t kStartCommand = 4;
constexpr std::uint32_t kInterruptCommand = 128;
constexpr std::uint32_t kEmptySign = 0xFFFFFFFE;
constexpr std::uint32_t kEndOfMeasurement = 0xFFFFFFF0;
constexpr std::uint16_t kDefaultDataPort = 30002;

constexpr std::uint8_t kTypeData = 0xAB;
constexpr std::uint8_t kTypeResentData = 0xBB;
constexpr std::uint8_t kTypeEnd = 0xAD;
constexpr std::uint8_t kTypeResentEnd = 0xBD;

// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
std::uint32_t le32(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

// Low byte first, written in place: out must already hold at + 2 bytes.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

sockaddr_in to_sockaddr(const Endpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    std::memcpy(&address.sin_addr.s_addr, endpoint.ip.data(), 4);
    return address;
}

int bind_loopback(const Endpoint& endpoint) {
    if (endpoint.ip[0] != 127) throw std::runtime_error("emulated boards live on 127.0.0.0/8 only");
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
    const int size = 4 << 20;
    // The results are ignored on purpose of function: a smaller buffer than asked for does not
    // stop the board from working.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    const sockaddr_in address = to_sockaddr(endpoint);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Taken before close, which may change errno.
        const std::string reason = std::strerror(errno);
        close(fd);
        throw std::runtime_error("bind to a loopback address: " + reason);
    }
    return fd;
}

// Read replies and confirmations go back to the address that asked; the other kinds go to the data
// port. Random loss and reordering apply to the latter only.
bool to_data_port(Kind kind) { return kind != Kind::ReadReply && kind != Kind::Confirmation; }

// Fills every packet to kPayloadBytes, with kEmptySign behind the last word. One word more than a
// packet holds gives two packets, the second with a single real word; no words give no packet.
std::vector<std::vector<std::uint8_t>> to_packets(const std::vector<std::uint32_t>& words) {
    std::vector<std::vector<std::uint8_t>> packets;
    const std::size_t per_packet = kPayloadBytes / 4;
    for (std::size_t start = 0; start < words.size(); start += per_packet) {
        std::vector<std::uint8_t> payload(kPayloadBytes);
        for (std::size_t i = 0; i < per_packet; ++i) {
            const std::size_t at = start + i;
            put32(payload, 4 * i, at < words.size() ? words[at] : kEmptySign);
        }
        packets.push_back(std::move(payload));
    }
    return packets;
}

} // namespace

// Id, tag and number go low byte first into bytes 0-5, the board into byte 6, the type into byte 8
// and the payload from byte 10; bytes 7 and 9 stay zero. An end marker has no payload, so it is 10
// bytes long.
std::vector<std::uint8_t> data_packet(std::uint16_t id, std::uint16_t number, int board, std::uint8_t type,
                                      const std::vector<std::uint8_t>& payload, std::uint16_t tag) {
    std::vector<std::uint8_t> bytes(10 + payload.size(), 0);
    put16(bytes, 0, id);
    put16(bytes, 2, tag);
    put16(bytes, 4, number);
    bytes[6] = static_cast<std::uint8_t>(board);
    bytes[8] = type;
    std::copy(payload.begin(), payload.end(), bytes.begin() + 10);
    return bytes;
}

// Buffers for recvmmsg and sendmmsg. The headers point into the sibling arrays, so an Io must stay
// where it was built and must not be copied; Board holds it through a pointer.
struct Board::Io {
    static constexpr int kBurst = 64;
    static constexpr std::size_t kBytes = 2048;

    Io() {
        for (std::size_t i = 0; i < kBurst; ++i) {
            in_vectors[i] = iovec{in[i].data(), kBytes};
            in_headers[i].msg_hdr.msg_iov = &in_vectors[i];
            in_headers[i].msg_hdr.msg_iovlen = 1;
            out_headers[i].msg_hdr.msg_iov = &out_vectors[i];
            out_headers[i].msg_hdr.msg_iovlen = 1;
            out_headers[i].msg_hdr.msg_name = &receivers[i];
            out_headers[i].msg_hdr.msg_namelen = sizeof receivers[i];
        }
    }

    std::array<std::array<std::uint8_t, kBytes>, kBurst> in{};
    std::array<iovec, kBurst> in_vectors{};
    std::array<sockaddr_in, kBurst> senders{};
    std::array<mmsghdr, kBurst> in_headers{};

    std::array<std::array<std::uint8_t, kBytes>, kBurst> out{};
    std::array<iovec, kBurst> out_vectors{};
    std::array<sockaddr_in, kBurst> receivers{};
    std::array<mmsghdr, kBurst> out_headers{};
    // Slots 0 to queued - 1 are filled and wait for flush_sends.
    int queued = 0;
};

Board::Board(int index, const Ipv4& ip) : index_(index), endpoint_{ip, kBoardPort}, io_(std::make_unique<Io>()) {
    fd_ = bind_loopback(endpoint_);
    // Started last, because run uses fd_ and io_ at once; if the bind throws, there is no thread
    // to join.
    thread_ = std::thread([this] { run(); });
}

Board::~Board() {
    // run waits at most a millisecond at a time before it looks at stop_ again, so the join is
    // short. The socket is closed only once the thread has ended.
    stop_ = true;
    thread_.join();
    close(fd_);
}

void Board::set_register(std::uint32_t address, std::uint32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    registers_[address] = value;
}

// The hook is called on the board's thread with mutex_ held, so it must not call Board methods
// that take the lock: the thread would wait for itself.
void Board::set_register_hook(RegisterHook hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
}

// Sees stored values only: 0 for an address never written, and not the identity or FIFO count that
// handle works out for a read.
std::uint32_t Board::register_value(std::uint32_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = registers_.find(address);
    return found == registers_.end() ? 0 : found->second;
}

void Board::set_identity(std::uint32_t identity) {
    std::lock_guard<std::mutex> lock(mutex_);
    identity_ = identity;
}

// Without a count, reads of the FIFO register give the real number of packets again.
void Board::fix_fifo_count(std::optional<std::uint32_t> count) {
    std::lock_guard<std::mutex> lock(mutex_);
    fixed_fifo_count_ = count;
}

// Each call pads its own last packet, so words from two calls do not share one.
void Board::queue_words(const std::vector<std::uint32_t>& words) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& packet : to_packets(words)) fifo_.push_back(std::move(packet));
}

// The words stay after a start command, so each further start queues them again.
void Board::queue_words_on_start(const std::vector<std::uint32_t>& words) {
    std::lock_guard<std::mutex> lock(mutex_);
    start_words_ = words;
}

std::size_t Board::fifo_packets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fifo_.size();
}

// As with the incoming filter and the register hook, the filter runs under mutex_ and must not
// call back into the board's locking methods.
void Board::set_outgoing_filter(std::function<Fate(const Outgoing&)> filter) {
    std::lock_guard<std::mutex> lock(mutex_);
    outgoing_filter_ = std::move(filter);
}

void Board::set_incoming_filter(std::function<Fate(const std::vector<std::uint8_t>&)> filter) {
    std::lock_guard<std::mutex> lock(mutex_);
    incoming_filter_ = std::move(filter);
}

// Loss, reordering, replays and tags each draw from their own generator, so turning one on does
// not shift the random sequence of another.
void Board::set_loss(double share, unsigned seed) {
    std::lock_guard<std::mutex> lock(mutex_);
    loss_ = share;
    random_.seed(seed);
}

void Board::set_reordering(double share, std::chrono::microseconds min_delay, std::chrono::microseconds max_delay,
                           unsigned seed) {
    std::lock_guard<std::mutex> lock(mutex_);
    reorder_share_ = share;
    reorder_min_ = min_delay;
    // The distribution needs its upper end at or above the lower: a minimum of 500 and a maximum
    // of 200 give a fixed 500 microseconds.
    reorder_max_ = std::max(min_delay, max_delay);
    reorder_random_.seed(seed);
}

void Board::set_lose_first_confirmation(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    lose_first_confirmation_ = on;
}

// Each wrong confirmation uses up one of the count, whether it answers a register write or a data
// request.
void Board::send_wrong_confirmations(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    wrong_confirmations_ = count;
}

// A silent board still takes datagrams off its socket and records them, but neither acts on them
// nor sends.
void Board::set_silent(bool silent) {
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = silent;
}

// Register answers and confirmations still go out; a request that arrives meanwhile is confirmed,
// but its packets are not sent.
void Board::set_data_silent(bool silent) {
    std::lock_guard<std::mutex> lock(mutex_);
    data_silent_ = silent;
}

// Zero or less turns off both resends the board makes unasked: the one on a time-out and the one
// for a gap in the acknowledges.
void Board::set_ack_timeout(int ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    ack_timeout_ms_ = ms;
}

void Board::set_window(int packets) {
    std::lock_guard<std::mutex> lock(mutex_);
    // At least 1: with no room in the window, pump would send nothing and no acknowledge could
    // ever move the request on.
    window_ = static_cast<std::size_t>(std::max(1, packets));
}

// An eager board ignores the window and sends the end marker right behind the last packet, without
// waiting for acknowledges.
void Board::set_eager_end(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    eager_end_ = on;
}

void Board::set_packet_tag(PacketTag tag) {
    std::lock_guard<std::mutex> lock(mutex_);
    packet_tag_ = tag;
}

void Board::fix_end_marker_number(std::optional<std::uint16_t> number) {
    std::lock_guard<std::mutex> lock(mutex_);
    fixed_end_number_ = number;
}

// Called once per data packet, when its request starts, but at every send of an end marker. A
// resent packet therefore keeps its tag, while a resent marker under OwnCounter gets a new one.
std::uint16_t Board::tag_of_next(bool end_marker) {
    const auto word = static_cast<std::uint16_t>(request_word_);
    switch (packet_tag_) {
    case PacketTag::RequestWord: return word;
    case PacketTag::OwnCounter: return own_tag_++;
    case PacketTag::EndMarkersOnly: return end_marker ? word : 0;
    case PacketTag::NearWords: {
        // A step of 256 is one step of the counter in bits 8-15: word 0x0308 gives 0x0308, 0x0208,
        // 0x0408 or 0.
        const std::uint16_t choices[] = {word, static_cast<std::uint16_t>(word - 256),
                                         static_cast<std::uint16_t>(word + 256), 0};
        return choices[std::uniform_int_distribution<int>(0, 3)(tag_random_)];
    }
    case PacketTag::Random:
        return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 0xFFFF)(tag_random_));
    case PacketTag::EndMarkersOneBack: return end_marker ? static_cast<std::uint16_t>(earlier_words_[0]) : word;
    case PacketTag::EndMarkersTwoBack: return end_marker ? static_cast<std::uint16_t>(earlier_words_[1]) : word;
    case PacketTag::DataOneBack: return end_marker ? word : static_cast<std::uint16_t>(earlier_words_[0]);
    case PacketTag::Zero: break;
    }
    return 0;
}

void Board::set_ids_restart(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    ids_restart_ = on;
}

void Board::set_replays(double share, int depth, bool as_first_send, unsigned seed) {
    std::lock_guard<std::mutex> lock(mutex_);
    replay_share_ = share;
    replay_depth_ = std::max(1, depth);
    replay_as_first_ = as_first_send;
    replay_random_.seed(seed);
}

// With 3, three more datagrams pass and the fourth silences the board; 0 silences it at once. The
// spent count stays, so reviving the board takes both an empty count here and set_silent(false).
void Board::die_after(std::optional<int> datagrams) {
    std::lock_guard<std::mutex> lock(mutex_);
    dies_after_ = datagrams;
    if (dies_after_ && *dies_after_ <= 0) silent_ = true;
}

// Returns a copy, so the caller can read it while the thread goes on; it reaches back
// kSentRequestsKept requests at most.
std::vector<Board::SentRequest> Board::sent_requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<SentRequest>(sent_requests_.begin(), sent_requests_.end());
}

void Board::set_recording(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    recording_ = on;
}

std::vector<Record> Board::transcript() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return transcript_;
}

void Board::clear_transcript() {
    std::lock_guard<std::mutex> lock(mutex_);
    transcript_.clear();
}

// Counts the resend commands received, including those that found nothing to send again.
int Board::resend_requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return resend_requests_;
}

int Board::completed_requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return completed_requests_;
}

void Board::run() {
    while (!stop_) {
        // The lock is released before the wait below, so setters are not held up while the board
        // is idle.
        const auto wait = [this] {
            std::lock_guard<std::mutex> lock(mutex_);
            return wait_for_due();
        }();
        // Held datagrams are due at any microsecond, not on a poll tick.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
        // Split because the nanosecond part must stay below one second: a wait of 1 ms becomes 0 s
        // and 1000000 ns.
        const timespec timeout{static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
        pollfd waiting{fd_, POLLIN, 0};
        const int ready = ppoll(&waiting, 1, &timeout, nullptr);
        if (ready > 0) {
            // Each burst's answers leave before the next burst is taken.
            while (receive_burst() == Io::kBurst) flush_sends();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            run_due();
            // Packets whose acknowledge is overdue go out again.
            if (request_open_ && ack_timeout_ms_ > 0 && !silent_ && !data_silent_ &&
                Clock::now() - last_progress_ > std::chrono::milliseconds(ack_timeout_ms_)) {
                // This also restarts the time-out, so unanswered packets go out once per time-out
                // and not on every turn of the loop.
                resend_unacknowledged();
            }
        }
        // Needs no lock, as flush_sends touches only the socket and the Io buffers.
        flush_sends();
    }
}

std::chrono::nanoseconds Board::wait_for_due() const {
    const auto now = Clock::now();
    // The longest wait is 1 ms, which also sets how often stop_ and the acknowledge time-out are
    // looked at. A datagram due in 300 microseconds shortens it to that, an overdue one to zero.
    Clock::duration wait = std::chrono::milliseconds(1);
    for (const auto& d : delayed_) wait = std::min(wait, std::max(Clock::duration::zero(), d.due - now));
    return std::chrono::duration_cast<std::chrono::nanoseconds>(wait);
}

int Board::receive_burst() {
    Io& io = *io_;
    for (std::size_t i = 0; i < Io::kBurst; ++i) {
        io.in_headers[i].msg_hdr.msg_name = &io.senders[i];
        // The receive overwrites this length with the sender's, so it is set again for each burst.
        io.in_headers[i].msg_hdr.msg_namelen = sizeof io.senders[i];
    }
    const int received = recvmmsg(fd_, io.in_headers.data(), Io::kBurst, MSG_DONTWAIT, nullptr);
    // An empty queue and a failed receive look the same to run: both end its loop over full
    // bursts.
    if (received <= 0) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < static_cast<std::size_t>(received); ++i) {
        const auto length = static_cast<std::ptrdiff_t>(io.in_headers[i].msg_len);
        const std::vector<std::uint8_t> bytes(io.in[i].begin(), io.in[i].begin() + length);
        Endpoint from;
        std::memcpy(from.ip.data(), &io.senders[i].sin_addr.s_addr, 4);
        from.port = ntohs(io.senders[i].sin_port);

        // Recorded before the filter decides, so the transcript also shows datagrams that are then
        // dropped.
        if (recording_) transcript_.push_back(Record{true, from, bytes, Clock::now()});
        const Fate fate = incoming_filter_ ? incoming_filter_(bytes) : Fate{};
        switch (fate.what) {
        case Fate::Drop: break;
        // When due, run_due passes it straight to handle, so it is not filtered or recorded a
        // second time.
        case Fate::Delay: hold(true, from, bytes, std::chrono::milliseconds(fate.delay_ms)); break;
        case Fate::Duplicate:
            // copies is the total number handled, not the number of extras.
            for (int copy = 0; copy < fate.copies; ++copy) handle(from, bytes);
            break;
        case Fate::Deliver: handle(from, bytes); break;
        }
    }
    return received;
}

void Board::flush_sends() {
    Io& io = *io_;
    int first = 0;
    while (first < io.queued) {
        const int sent = sendmmsg(fd_, &io.out_headers[static_cast<std::size_t>(first)],
                                  static_cast<unsigned>(io.queued - first), 0);
        if (sent <= 0) break; // lost, as on a real network
        first += sent;
    }
    // What could not be sent is given up, so the slots are free for the next datagrams.
    io.queued = 0;
}

void Board::run_due() {
    const auto now = Clock::now();
    // Moves the due datagrams behind those still waiting and keeps the order in which they were
    // held in both groups; datagrams due in the same turn go in that order, not by due time.
    auto due = std::stable_partition(delayed_.begin(), delayed_.end(), [&](const Delayed& d) { return d.due > now; });
    // Taken out of delayed_ first, because handling one may hold an answer and so add to delayed_
    // during the loop.
    std::vector<Delayed> ready(std::make_move_iterator(due), std::make_move_iterator(delayed_.end()));
    delayed_.erase(due, delayed_.end());
    for (const auto& d : ready) {
        if (d.incoming)
            handle(d.peer, d.bytes);
        else
            transmit(d.peer, d.bytes);
    }
}

// Runs with mutex_ held. A command needs 18 bytes, since its last field is bytes 14-17; shorter
// datagrams are ignored.
void Board::handle(const Endpoint& from, const std::vector<std::uint8_t>& bytes) {
    if (silent_ || bytes.size() < 18) return;
    // Byte 8 of 0x03 and byte 14 of 0x08 give word 0x0308. For a register write this word is the
    // register's address and bytes 10-13 are its value.
    const std::uint32_t word = static_cast<std::uint32_t>(bytes[8]) << 8 | (le32(&bytes[14]) & 0xFF);
    const std::uint32_t data = le32(&bytes[10]);
    // A read carries its register address in the data field, any other command in the word, so the
    // hook is asked about the matching one.
    const bool hooked = hook_.owns && hook_.owns(word == kRead ? data : word);
    if (word == kRead && hooked) {
        std::uint32_t value = 0;
        // A hook that returns false leaves the read without a reply, so the host sees a time-out.
        if (hook_.read(data, value)) answer(from, bytes, kReadReplyCode, value);
    } else if (word == kRead) {
        // A register never written reads as 0.
        std::uint32_t value = 0;
        if (data == kFifoRegister && !fixed_fifo_count_)
            value = static_cast<std::uint32_t>(fifo_.size());
        else if (data == kFifoRegister)
            value = *fixed_fifo_count_;
        else if (data == kIdentityRegister)
            value = identity_;
        else if (registers_.count(data))
            value = registers_[data];
        answer(from, bytes, kReadReplyCode, value);
    } else if (word == kAck) {
        // An acknowledge of 0xFFFFFFFF names no packet and has no effect.
        if (data != 0xFFFFFFFF) acknowledged(data);
    } else if (word == kResend) {
        ++resend_requests_;
        if (request_open_ && !data_silent_) resend_unacknowledged();
    } else if ((word & 0xFF) == kRequest) {
        handle_data_request(from, bytes, word, data);
    } else {
        std::uint32_t value = data;
        if (wrong_confirmations_ > 0) {
            --wrong_confirmations_;
            // The flip always gives a value other than the one sent: 4 comes back as 0x5A5E. A
            // write confirmed wrongly by count is not carried out either.
            value ^= 0x5A5A;
        } else if (hooked) {
            if (!hook_.write(word, data)) value ^= 0x5A5A;
        } else {
            write_register(word, data);
        }
        answer(from, bytes, kConfirmCode, value);
    }
}

// Confirms a request and starts it only if it is new and the confirmation is right. Once the end
// marker is acknowledged the request is closed, so the same word then counts as a new request.
void Board::handle_data_request(const Endpoint& from, const std::vector<std::uint8_t>& bytes, std::uint32_t word,
                                std::uint32_t data) {
    // A request sent again (its confirmation was lost) is the one in
    // progress: its counter in the word is the same.
    const bool repeated = request_open_ && word == request_word_;
    std::uint32_t value = data;
    if (wrong_confirmations_ > 0) {
        --wrong_confirmations_;
        value ^= 0x5A5A;
    }
    // Only the first confirmation is lost; the repeat gets its answer, or the host could never go
    // on.
    answer(from, bytes, kConfirmCode, value, lose_first_confirmation_ && !repeated);
    // The confirmation leaves before the request's packets are made.
    flush_sends();
    if (value == data && !repeated) {
        start_request(from, word, data);
    } else if (value == data && lose_first_confirmation_ && !previous_first_resent_) {
        // The board takes the repeat for a sign that an acknowledge went
        // missing, and blames the last request's first packet.
        previous_first_resent_ = true;
        resend_previous_first();
    }
}

void Board::answer(const Endpoint& to, const std::vector<std::uint8_t>& command, std::uint8_t code,
                   std::uint32_t value, bool lost) {
    // The reply is the command's first 18 bytes with only the code and value replaced, so the host
    // gets its own bytes 14-17 back.
    std::vector<std::uint8_t> reply(command.begin(), command.begin() + 18);
    reply[8] = code;
    put32(reply, 10, value);
    send(code == kReadReplyCode ? Kind::ReadReply : Kind::Confirmation, 0, to, reply, lost);
}

void Board::write_register(std::uint32_t address, std::uint32_t value) {
    // Stored before the command check, so the command register can be read back like any other.
    registers_[address] = value;
    if (address != kCommandRegister) return;
    if (value == kStartCommand) {
        // Added behind what the FIFO still holds; a start does not clear it.
        for (auto& packet : to_packets(start_words_)) fifo_.push_back(std::move(packet));
    } else if (value == kInterruptCommand) {
        // Makes one packet: the end word first, the rest filled with kEmptySign.
        for (auto& packet : to_packets({kEndOfMeasurement})) fifo_.push_back(std::move(packet));
    }
}

// Replaces the current request, finished or not. The old one's words and datagrams must be saved
// before request_word_ and request_ are overwritten, since tags, replays and the late resend draw
// on them.
void Board::start_request(const Endpoint& host, std::uint32_t word, std::uint32_t count) {
    earlier_words_[1] = earlier_words_[0];
    earlier_words_[0] = request_word_;
    request_word_ = word;
    // Fixed for the whole request: a data port written later counts from the next request on.
    data_host_ = data_endpoint(host);
    if (request_.empty())
        previous_first_.clear();
    else
        previous_first_ = request_.front().payload;
    previous_first_resent_ = false;
    if (!request_.empty()) {
        std::vector<std::vector<std::uint8_t>> datagrams;
        for (const auto& packet : request_) datagrams.push_back(packet.payload);
        // Keeps whole datagrams, header included, so a replay carries its old id, tag and number.
        replayable_.push_back(std::move(datagrams));
        while (replayable_.size() > static_cast<std::size_t>(replay_depth_)) replayable_.pop_front();
    }
    request_.clear();
    if (ids_restart_) next_id_ = 0;
    // A request for more than the FIFO holds gets what is there. With nothing to take, pump sends
    // the end marker at once.
    const std::size_t take = std::min<std::size_t>(count, fifo_.size());
    SentRequest record{word, {}};
    for (std::size_t k = 0; k < take; ++k) {
        record.payloads.push_back(fifo_.front());
        const auto id = next_id_++;
        // The tag is drawn here and not at the send, so it reflects the words of this request's
        // start.
        request_.push_back(Packet{
            id, static_cast<std::uint16_t>(k),
            data_packet(id, static_cast<std::uint16_t>(k), index_, kTypeData, fifo_.front(), tag_of_next(false))});
        fifo_.pop_front();
    }
    sent_requests_.push_back(std::move(record));
    if (sent_requests_.size() > kSentRequestsKept) sent_requests_.pop_front();
    next_unsent_ = 0;
    gap_scan_ = 0;
    in_flight_ = 0;
    acked_ = 0;
    request_open_ = true;
    end_sent_ = false;
    end_acked_ = false;
    last_progress_ = Clock::now();
    if (!data_silent_) pump();
}

Endpoint Board::data_endpoint(const Endpoint& host) const {
    // Without a write to the data port register the default 30002 is used; of a written value the
    // low 16 bits count.
    const auto port = registers_.count(kDataPortRegister) ? registers_.at(kDataPortRegister) : kDefaultDataPort;
    return Endpoint{host.ip, static_cast<std::uint16_t>(port)};
}

void Board::acknowledged(std::uint32_t id) {
    if (!request_open_) return;
    // Checked first, since the end marker's id is not in request_. Its acknowledge closes the
    // request, and later acknowledges are ignored until the next one starts.
    if (end_sent_ && id == end_id_) {
        end_acked_ = true;
        request_open_ = false;
        ++completed_requests_;
        return;
    }
    if (request_.empty()) return;
    // Subtracting in 16 bits copes with ids that wrap: with 65534 as the first id, an acknowledge
    // of 1 gives position 3. Ids of older requests mostly land past the end and are dropped below.
    const auto at = static_cast<std::uint16_t>(id - request_.front().id);
    if (id > 0xFFFF || at >= request_.size()) return;
    Packet& packet = request_[at];
    // A repeated acknowledge must not lower in_flight_ twice, or pump would send beyond the
    // window.
    if (!packet.sent || packet.acked) return;
    packet.acked = true;
    --in_flight_;
    ++acked_;
    last_progress_ = Clock::now();
    // Acknowledges come in order on loopback: a packet far behind the
    // newest acknowledged one was lost.
    constexpr std::size_t kGap = 32;
    if (ack_timeout_ms_ > 0 && !data_silent_) {
        // An acknowledge at position 40 checks positions up to 8. The scan only moves forward, so
        // a packet is resent for a gap at most once; if that copy is lost too, the time-out has to
        // catch it.
        for (; gap_scan_ + kGap <= at; ++gap_scan_)
            if (!request_[gap_scan_].acked) send_packet(request_[gap_scan_], true);
    }
    pump();
}

// Sends further packets while fewer than the window wait for their
// acknowledge, and the end marker once every packet is acknowledged.
void Board::pump() {
    while (next_unsent_ < request_.size() && (in_flight_ < window_ || eager_end_)) {
        send_packet(request_[next_unsent_++], false);
        ++in_flight_;
    }
    // An eager board counts packets sent, any other counts packets acknowledged. Both hold at once
    // for a request without packets.
    const bool done = eager_end_ ? next_unsent_ == request_.size() : acked_ == request_.size();
    if (done && !end_sent_) {
        // The marker takes the id after the last packet's, as all packet ids were given out when
        // the request started.
        end_id_ = next_id_++;
        ++end_number_;
        // Zero is skipped when the counter wraps. A fixed number overwrites the counter itself, so
        // counting goes on from it once it is lifted.
        if (end_number_ == 0) ++end_number_;
        if (fixed_end_number_) end_number_ = *fixed_end_number_;
        end_sent_ = true;
        send_end_marker(false);
    }
}

// Sends again each packet that was sent but not acknowledged. The end marker is repeated only when
// no such packet is left, so an eager board's missing data goes first.
void Board::resend_unacknowledged() {
    last_progress_ = Clock::now();
    bool any = false;
    for (auto& packet : request_) {
        // Packets not yet sent are left to pump, which also counts them into in_flight_.
        if (!packet.sent || packet.acked) continue;
        send_packet(packet, true);
        any = true;
    }
    if (!any && end_sent_ && !end_acked_) send_end_marker(true);
}

void Board::send_packet(Packet& packet, bool resent) {
    packet.sent = true;
    // The datagram is built once, when the request starts; a resend only
    // changes its type.
    packet.payload[8] = resent ? kTypeResentData : kTypeData;
    send(resent ? Kind::ResentData : Kind::Data, packet.number, data_host_, packet.payload);
    maybe_replay();
}

void Board::maybe_replay() {
    if (replay_share_ <= 0 || replayable_.empty()) return;
    // The draw is below 1, so a share of 1 replays after every packet once an older request is
    // kept.
    if (std::uniform_real_distribution<double>(0, 1)(replay_random_) >= replay_share_) return;
    const auto& request =
        replayable_[std::uniform_int_distribution<std::size_t>(0, replayable_.size() - 1)(replay_random_)];
    if (request.empty()) return;
    std::vector<std::uint8_t> bytes =
        request[std::uniform_int_distribution<std::size_t>(0, request.size() - 1)(replay_random_)];
    bytes[8] = replay_as_first_ ? kTypeData : kTypeResentData;
    const std::uint16_t number = static_cast<std::uint16_t>(bytes[4] | bytes[5] << 8);
    // Goes through send and not send_packet, so a replay cannot set off another replay.
    send(replay_as_first_ ? Kind::Data : Kind::ResentData, number, data_host_, bytes);
}

void Board::send_end_marker(bool resent) {
    send(resent ? Kind::ResentEndMarker : Kind::EndMarker, end_number_, data_host_,
         data_packet(end_id_, end_number_, index_, resent ? kTypeResentEnd : kTypeEnd, {}, tag_of_next(true)));
}

void Board::resend_previous_first() {
    // Empty when the last request had no packets, or before the second request.
    if (previous_first_.empty() || data_silent_) return;
    // Id, number and bytes 2-3 as they were then: only the type says resent.
    std::vector<std::uint8_t> bytes = previous_first_;
    bytes[8] = kTypeResentData;
    // The number is 0 because it was the first packet of its request.
    send(Kind::ResentData, 0, data_host_, bytes);
}

// Decides a datagram's fate in a fixed order: silence, the count of die_after, the filter, a
// forced loss, then random loss. A datagram the filter drops has still used up one of that count.
void Board::send(Kind kind, std::uint16_t number, const Endpoint& to, const std::vector<std::uint8_t>& bytes,
                 bool lost) {
    if (silent_) return;
    if (dies_after_ && --*dies_after_ < 0) {
        silent_ = true;
        return;
    }
    Fate fate = outgoing_filter_ ? outgoing_filter_(Outgoing{kind, number, sent_, request_word_}) : Fate{};
    ++sent_;
    if (lost) fate.what = Fate::Drop;
    // Only a datagram the filter would deliver takes a draw, so delayed and duplicated ones are
    // not lost at random.
    if (fate.what == Fate::Deliver && to_data_port(kind) && loss_ > 0 &&
        std::uniform_real_distribution<double>(0, 1)(random_) < loss_)
        fate.what = Fate::Drop;
    // The extra datagram goes ahead even when the main one is dropped or held.
    if (!fate.preceded_by.empty()) {
        const Endpoint first = fate.preceded_on_data_port ? data_endpoint(to) : to;
        if (recording_) transcript_.push_back(Record{false, first, fate.preceded_by, Clock::now()});
        transmit(first, fate.preceded_by);
    }
    // One record per datagram, made before its fate is carried out: dropped ones appear,
    // duplicates appear once, and held ones carry the time they were held.
    if (recording_) transcript_.push_back(Record{false, to, bytes, Clock::now()});
    switch (fate.what) {
    case Fate::Drop: return;
    case Fate::Delay: hold(false, to, bytes, std::chrono::milliseconds(fate.delay_ms)); return;
    case Fate::Duplicate:
        for (int copy = 0; copy < fate.copies; ++copy) transmit(to, bytes);
        return;
    case Fate::Deliver:
        if (const auto delay = reordering_delay(kind, fate)) {
            hold(false, to, bytes, *delay);
            return;
        }
        transmit(to, bytes);
        if (!fate.followed_by.empty()) {
            if (recording_) transcript_.push_back(Record{false, to, fate.followed_by, Clock::now()});
            transmit(to, fate.followed_by);
        }
        return;
    }
}

// No value means the datagram goes at once. Otherwise it is held while later ones pass it, which
// is what changes the order.
std::optional<Board::Clock::duration> Board::reordering_delay(Kind kind, const Fate& fate) {
    // A datagram the filter sends in a burst with another stays in it.
    if (!to_data_port(kind) || reorder_share_ <= 0 || !fate.followed_by.empty()) return std::nullopt;
    if (std::uniform_real_distribution<double>(0, 1)(reorder_random_) >= reorder_share_) return std::nullopt;
    // Both ends are included, so equal limits give a constant delay.
    const auto delay =
        std::uniform_int_distribution<std::int64_t>(reorder_min_.count(), reorder_max_.count())(reorder_random_);
    return std::chrono::microseconds(delay);
}

// Keeps its own copy of the bytes; incoming tells run_due whether to handle them or transmit them.
void Board::hold(bool incoming, const Endpoint& peer, const std::vector<std::uint8_t>& bytes, Clock::duration delay) {
    delayed_.push_back(Delayed{Clock::now() + delay, incoming, peer, bytes});
}

// Only copies the datagram into the next free slot; it leaves with the next flush_sends.
void Board::transmit(const Endpoint& to, const std::vector<std::uint8_t>& bytes) {
    // Never anything off the loopback network.
    if (to.ip[0] != 127) return;
    Io& io = *io_;
    // A datagram larger than a slot is dropped without notice.
    if (bytes.size() > Io::kBytes) return;
    // With all slots in use the queue is sent first, which sets queued back to 0 and keeps the
    // order.
    if (io.queued == Io::kBurst) flush_sends();
    const auto i = static_cast<std::size_t>(io.queued++);
    std::memcpy(io.out[i].data(), bytes.data(), bytes.size());
    io.out_vectors[i] = iovec{io.out[i].data(), bytes.size()};
    io.receivers[i] = to_sockaddr(to);
}

Detector::Detector(const Ipv4& first, int count) {
    for (int i = 0; i < count; ++i) {
        Ipv4 ip = first;
        ip[3] = static_cast<std::uint8_t>(first[3] + i);
        boards_.push_back(std::make_unique<Board>(i, ip));
    }
}

// Reads one word per line; blank lines and lines starting with # are skipped. A file with only
// such lines gives an empty list, while an unreadable file throws.
std::vector<std::uint32_t> read_hex_words(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read word file " + path);
    std::vector<std::uint32_t> words;
    std::string line;
    while (std::getline(file, line)) {
        const auto start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') continue;
        std::size_t used = 0;
        unsigned long value = 0;
        try {
            // Parsing stops at the first character that is not a hex digit, so "1F # note" gives
            // 0x1F; a line that starts with no hex number throws.
            value = std::stoul(line.substr(start), &used, 16);
        } catch (const std::exception&) {
            throw std::runtime_error("not a hex word in " + path + ": " + line);
        }
        // unsigned long has 64 bits on 64-bit Linux, so a longer word would parse and then lose
        // its upper bits in the cast.
        if (value > 0xFFFFFFFFul) throw std::runtime_error("word too wide in " + path + ": " + line);
        words.push_back(static_cast<std::uint32_t>(value));
    }
    return words;
}

// Bound to an address of its own, so a receiver sees a sender that need not be any board.
ForeignSender::ForeignSender(const Ipv4& ip, std::uint16_t port) : fd_(bind_loopback(Endpoint{ip, port})) {}

ForeignSender::~ForeignSender() { close(fd_); }

// Sends at once, with no queue, filter or record, and ignores a failure; like the boards, it keeps
// to the loopback network.
void ForeignSender::send(const Endpoint& to, const std::vector<std::uint8_t>& bytes) const {
    if (to.ip[0] != 127) return;
    const sockaddr_in address = to_sockaddr(to);
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

} // namespace board45
