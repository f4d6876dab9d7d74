/*
 * Runs the lockstep exchange of inputs: each computer submits its players' inputs input_delay
 * frames ahead, the host merges the seats of all members, and every computer takes the merged
 * frames in order. Three counters in the session carry this: `submitted` is the next own frame,
 * `complete` the first frame not yet merged, `taken` the next frame to play. On the host, local
 * inputs and client packets fill the merged ring through lan_store_member_inputs and
 * lan_advance_complete_frames; on a client, lan_handle_merged_inputs fills it from the host's
 * packets. begin_input_game must reset the rings and counters first.
 */
#include "host/lan/lan_input.h"

#include <algorithm>
#include <cstring>

#include "host/lan/lan_send.h"
#include "host/lan/lan_session_detail.h"

namespace {

// frame a is before frame b, as a 32-bit difference.
bool before(uint32_t a, uint32_t b) {
  // The signed difference keeps the order right when the counter wraps: 0xFFFFFFFF minus 1 is -2,
  // so that frame comes before frame 1.
  return static_cast<int32_t>(a - b) < 0;
}

// The ring entry of frame f, made fresh when it holds another frame.
lan_input_slot& entry_for(std::array<lan_input_slot, lan_ring_frames>& ring, uint32_t frame) {
  // Frames lan_ring_frames apart share an entry, and asking for one wipes the other. Callers
  // therefore keep to a window around the current frames.
  lan_input_slot& slot = ring[frame % lan_ring_frames];
  if (!slot.present || slot.frame != frame) {
    slot = lan_input_slot{};
    slot.frame = frame;
    slot.present = 1;
  }
  return slot;
}

// The seats of a member, as a mask within the four seats.
uint8_t seat_mask(const lan_member& member) {
  uint8_t mask = 0;
  for (int k = 0; k < member.players; ++k) {
    const int seat = member.first_seat + k;
    // A first seat of 1 with two players gives 0b0110; a seat outside 0 to 3 is left out.
    if (seat >= 0 && seat < 4) mask = static_cast<uint8_t>(mask | (1u << seat));
  }
  return mask;
}

// Both rings and the hash history cleared, the first input_delay frames
// complete with zero inputs, every member waited for afresh.
void begin_input_game(lan_session* session) {
  session->own_ring = {};
  session->merged_ring = {};
  session->hash_history = {};
  const uint32_t delay = static_cast<uint32_t>(session->config.input_delay);
  session->taken = 0;
  // With an input_delay of 3, frames 0 to 2 can be taken at once with zero inputs, and the first
  // submitted inputs belong to frame 3.
  session->submitted = delay;
  session->complete = delay;
  for (uint32_t f = 0; f < delay; ++f) {
    entry_for(session->own_ring, f);
    entry_for(session->merged_ring, f).complete = 1;
  }
  for (int k = 0; k < session->member_count; ++k) {
    lan_member& member = session->members[k];
    // Each computer makes the opening frames itself, so they count as acknowledged from the start.
    member.acknowledged = delay;
    member.hash_pending = 0;
    member.gone = 0;
    member.last_heard = session->frame;
  }
  const int own = lan_find_member(session, session->own_id);
  session->own_first_seat = own >= 0 ? static_cast<uint32_t>(session->members[own].first_seat) : 0;
  session->waiting_index = lan_no_member;
  session->out_of_step = 0;
  session->own_hash_pending = 0;
  session->start_pending = 1;
  session->state = lan_playing;
}

void mark_out_of_step(lan_session* session) {
  // Only the first mismatch writes the status; the flag then stays set until the next game begins.
  if (session->out_of_step) return;
  session->out_of_step = 1;
  lan_set_status(session, "OUT OF STEP");
}

// A member's pending hash report against the host's history.
void check_member_hash(lan_session* session, lan_member& member) {
  if (!member.hash_pending) return;
  const lan_hash_record& record = session->hash_history[member.hash_frame % lan_ring_frames];
  // The host has no hash for that frame in its history, so the report stays pending and is tried
  // again when the host reports a hash of its own.
  if (!record.valid || record.frame != member.hash_frame) return;
  member.hash_pending = 0;
  if (record.hash != member.hash) mark_out_of_step(session);
}

bool playing_input_game(const lan_session* session) {
  return session != nullptr && session->config.mode == 0 && session->state == lan_playing;
}

}  // namespace

void lan_start_input_game(lan_session* session) {
  if (session == nullptr) return;
  begin_input_game(session);
}

void lan_member_start_input_game(lan_session* session) {
  begin_input_game(session);
}

void lan_submit_inputs(lan_session* session, const uint8_t* inputs) {
  if (!playing_input_game(session)) return;
  const uint32_t delay = static_cast<uint32_t>(session->config.input_delay);
  // Allows one submission per frame taken. With a delay of 3 and nothing taken, frame 3 is
  // accepted and `submitted` becomes 4; the next call is dropped until lan_take_frame moves
  // `taken` to 1.
  if (static_cast<int32_t>(session->submitted - (session->taken + delay)) > 0) return;
  const int bytes = lan_input_bytes(session->config);
  const int players = std::clamp(session->local_players, 0, 4);
  lan_input_slot& own = entry_for(session->own_ring, session->submitted);
  for (int p = 0; p < players; ++p) {
    std::memcpy(own.players[p].data(), inputs + p * bytes, static_cast<size_t>(bytes));
  }
  const bool host = lan_is_host(session);
  // The host's own inputs enter the merged ring by the same path as a client's, so its seats are
  // waited for like the others.
  if (host) {
    const int member = lan_find_member(session, session->own_id);
    if (member >= 0)
      lan_store_member_inputs(session, session->members[member], session->submitted, inputs);
  }
  ++session->submitted;
  if (host) {
    lan_advance_complete_frames(session);
  } else {
    lan_send_ack(session);
  }
}

bool lan_take_frame(lan_session* session, uint8_t* out) {
  // False means the next frame is not merged yet: `out` is left as it was and the caller has to
  // try again later.
  if (!playing_input_game(session) || !before(session->taken, session->complete)) return false;
  const lan_input_slot& slot = session->merged_ring[session->taken % lan_ring_frames];
  if (!slot.present || !slot.complete || slot.frame != session->taken) return false;
  const int bytes = lan_input_bytes(session->config);
  for (int seat = 0; seat < 4; ++seat) {
    // All four seats are copied whatever the number of players, so `out` must hold four times
    // lan_input_bytes.
    std::memcpy(out + seat * bytes, slot.players[seat].data(), static_cast<size_t>(bytes));
  }
  ++session->taken;
  return true;
}

uint32_t lan_frames_taken(const lan_session* session) {
  return session != nullptr ? session->taken : 0;
}

void lan_report_state_hash(lan_session* session, uint32_t frame, uint64_t hash) {
  if (!playing_input_game(session)) return;
  if (!lan_is_host(session)) {
    // A client keeps one report, and a newer one replaces it. The host keeps a history instead,
    // because clients' reports reach it for earlier frames.
    session->own_hash_frame = frame;
    session->own_hash = hash;
    session->own_hash_pending = 1;
    return;
  }
  lan_hash_record& record = session->hash_history[frame % lan_ring_frames];
  record.hash = hash;
  record.frame = frame;
  record.valid = 1;
  // Settles the reports that came in before the host had reached this frame.
  for (int k = 1; k < session->member_count; ++k) check_member_hash(session, session->members[k]);
}

void lan_store_member_inputs(lan_session* session, const lan_member& member, uint32_t frame,
                             const uint8_t* inputs) {
  // With `complete` at 100, frames 100 to 131 are accepted. Earlier frames may have been played
  // already and must not change, and frames further ahead could take over ring entries still in
  // use.
  if (before(frame, session->complete) || !before(frame, session->complete + 32)) return;
  const int bytes = lan_input_bytes(session->config);
  lan_input_slot& slot = entry_for(session->merged_ring, frame);
  for (int k = 0; k < member.players && k < 4; ++k) {
    const int seat = member.first_seat + k;
    if (seat < 0 || seat > 3) continue;
    std::memcpy(slot.players[seat].data(), inputs + k * bytes, static_cast<size_t>(bytes));
    // Marks the seat as arrived; a repeated packet sets the same bit again and does no harm.
    slot.seat_mask = static_cast<uint8_t>(slot.seat_mask | (1u << seat));
  }
}

// Finishes frames in order for as long as every seat of the members still present has arrived, and
// stops at the first gap. Run after each local submission and in every host pump.
void lan_advance_complete_frames(lan_session* session) {
  uint8_t active = 0;
  uint8_t gone_seats = 0;
  for (int k = 0; k < session->member_count; ++k) {
    const lan_member& member = session->members[k];
    if (member.gone) {
      gone_seats = static_cast<uint8_t>(gone_seats | seat_mask(member));
    } else {
      active = static_cast<uint8_t>(active | seat_mask(member));
    }
  }
  session->waiting_index = lan_no_member;
  // With no active seat the test below would pass for every frame and the loop would not end.
  if (active == 0) return;
  for (;;) {
    lan_input_slot& slot = entry_for(session->merged_ring, session->complete);
    // With active seats 0b0111 and arrived seats 0b0101, seat 1 is missing and the frame has to
    // wait.
    if ((slot.seat_mask & active) != active) {
      for (int k = 0; k < session->member_count; ++k) {
        const lan_member& member = session->members[k];
        if (k == 0 || member.gone) continue;
        const uint8_t mask = seat_mask(member);
        // A member is named as the one waited for only when its seats are missing and it has also
        // been quiet for a while, so a short delay names nobody.
        if ((slot.seat_mask & mask) != mask &&
            lan_older_than(session->frame, member.last_heard, lan_quiet_frames)) {
          session->waiting_index = static_cast<uint8_t>(k);
          break;
        }
      }
      return;
    }
    for (int seat = 0; seat < 4; ++seat) {
      // A departed member may have sent inputs for frames ahead; they are zeroed unless a present
      // member holds the same seat.
      if (gone_seats & (1u << seat) & ~active) slot.players[seat] = {};
    }
    slot.complete = 1;
    ++session->complete;
  }
}

void lan_host_input_pump(lan_session* session) {
  lan_advance_complete_frames(session);
  for (int k = 1; k < session->member_count; ++k) {
    const lan_member& member = session->members[k];
    if (member.gone) continue;
    // epoch_seen is set once a client's input packet carries the current epoch. Until then the
    // member is sent the roster instead of inputs.
    if (member.epoch_seen == session->epoch) {
      lan_send_inputs(session, member.address, member.acknowledged);
    } else {
      lan_send_roster(session, member.address);
    }
  }
}

void lan_handle_client_inputs(lan_session* session, int member_index, lan_reader& reader) {
  lan_member& member = session->members[member_index];
  const int bytes = lan_input_bytes(session->config);
  const uint8_t epoch = lan_get_u8(reader);
  const uint32_t complete = lan_get_u32(reader);
  const uint32_t first = lan_get_u32(reader);
  const uint8_t count = lan_get_u8(reader);
  if (count > lan_window_frames) return;
  // The size comes from the host's own record of the member, not from the packet. Each row below
  // has 16 bytes, so four players may use at most 4 bytes each.
  const size_t frame_bytes =
      static_cast<size_t>(std::clamp(member.players, 0, 4)) * static_cast<size_t>(bytes);
  uint8_t inputs[lan_window_frames][16]{};
  for (int k = 0; k < count; ++k) lan_get_bytes(reader, inputs[k], frame_bytes);
  const uint8_t hash_flag = lan_get_u8(reader);
  const uint32_t hash_frame = lan_get_u32(reader);
  const uint32_t hash_low = lan_get_u32(reader);
  const uint32_t hash_high = lan_get_u32(reader);
  // Checked only after everything is read and before anything is stored, so a cut-off packet or
  // one of another epoch changes nothing.
  if (reader.short_read || epoch != session->epoch) return;
  member.hash_frame = hash_frame;
  member.hash = uint64_t{hash_low} | (uint64_t{hash_high} << 32);
  member.epoch_seen = epoch;
  // Moves forward only, and not past what the host has merged. With 40 acknowledged and `complete`
  // at 50, a report of 45 counts, while 38 from a late packet or 51 is ignored.
  if (static_cast<int32_t>(complete - member.acknowledged) > 0 &&
      static_cast<int32_t>(complete - session->complete) <= 0) {
    member.acknowledged = complete;
  }
  if (!member.gone) {
    for (int k = 0; k < count; ++k) lan_store_member_inputs(session, member, first + k, inputs[k]);
  }
  member.hash_pending = hash_flag;
  check_member_hash(session, member);
}

void lan_handle_merged_inputs(lan_session* session, lan_reader& reader) {
  const int bytes = lan_input_bytes(session->config);
  const uint8_t epoch = lan_get_u8(reader);
  const uint8_t flags = lan_get_u8(reader);
  const uint8_t waiting = lan_get_u8(reader);
  const uint32_t first = lan_get_u32(reader);
  const uint8_t count = lan_get_u8(reader);
  if (count > lan_window_frames) return;
  uint8_t frames[lan_window_frames][16]{};
  for (int k = 0; k < count; ++k) lan_get_bytes(reader, frames[k], static_cast<size_t>(4 * bytes));
  if (reader.short_read || epoch != session->epoch) return;
  for (int k = 0; k < count; ++k) {
    const uint32_t frame = first + static_cast<uint32_t>(k);
    // Frames already complete here are skipped, so the host may send the same frames repeatedly.
    if (before(frame, session->complete) || !before(frame, session->complete + 32)) continue;
    lan_input_slot& slot = entry_for(session->merged_ring, frame);
    for (int seat = 0; seat < 4; ++seat) {
      std::memcpy(slot.players[seat].data(), frames[k] + seat * bytes, static_cast<size_t>(bytes));
    }
    // The host merges a frame before sending it, so all four seats count as arrived.
    slot.seat_mask = 0x0F;
    slot.complete = 1;
  }
  // Packets can arrive out of order. If frames 10 and 12 are held, `complete` goes from 10 to 11
  // and waits; once 11 arrives it moves on to 13.
  for (;;) {
    const lan_input_slot& slot = session->merged_ring[session->complete % lan_ring_frames];
    if (!slot.present || !slot.complete || slot.frame != session->complete) break;
    ++session->complete;
  }
  // An index outside the local member list becomes lan_no_member, so that it can't be used to look
  // up a member.
  session->waiting_index = waiting < session->member_count ? waiting : lan_no_member;
  // Bit 0 carries the host's verdict, since only the host compares hashes.
  if ((flags & 1) != 0) mark_out_of_step(session);
}
