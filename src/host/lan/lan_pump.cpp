// One LAN frame: packets, then the timers of joining, browsing, hosting and
// being a member, and the host's hand-over when it falls silent.
#include "host/lan/lan_input.h"
#include "host/lan/lan_send.h"
#include "host/lan/lan_session.h"
#include "host/lan/lan_session_detail.h"

namespace {

// Advances a session by one frame: lan_pump raises the frame counter, handles the waiting packets,
// then runs the timers of the state those packets left. Time-outs and resends are counted in
// frames, so the caller's rate sets their real length. A join request is repeated every tenth
// frame until the session leaves the joining state or times out. A host drops silent members and
// repeats its announcements and lists, while a member keeps itself known to the host and, in mode
// 1, can take over from it.
void pump_joining(lan_session* session) {
  const uint32_t waited = session->frame - session->join_started;
  if (waited > lan_join_timeout_frames) {
    lan_reset(session, "NO ANSWER");
  } else if (waited % 10 == 0) {
    lan_send_join(session);
  }
}

void pump_browsing(lan_session* session) {
  if ((session->frame - session->browse_started) % 60 == 0) lan_send_probe(session);
  for (int k = 0; k < session->room_count;) {
    if (lan_older_than(session->frame, session->room_seen[k], lan_silence_frames)) {
      // The last room fills the hole and k stays, so the moved room is checked too. With three
      // rooms and slot 0 silent, room 2 moves to slot 0, the count becomes 2 and slot 0 is tested
      // again.
      const int last = session->room_count - 1;
      session->rooms[k] = session->rooms[last];
      session->room_seen[k] = session->room_seen[last];
      session->room_count = last;
    } else {
      ++k;
    }
  }
}

void mark_silent_roster_lost(lan_session* session) {
  for (int k = 0; k < session->roster_count; ++k) {
    lan_roster_entry& entry = session->roster[k];
    if (entry.id != session->own_id && !entry.lost &&
        lan_older_than(session->frame, entry.last_heard, lan_silence_frames)) {
      // The entry is marked and kept, so roster indexes hold. lan_receive_bulk refuses blocks from
      // a lost entry, so a late one does not revive it.
      entry.lost = 1;
    }
  }
}

void pump_host(lan_session* session) {
  const bool playing = session->state == lan_playing;
  const int mode = session->config.mode;
  // Member 0 is the host itself. k moves on only when the slot is kept.
  for (int k = 1; k < session->member_count;) {
    lan_member& member = session->members[k];
    if (member.gone || !lan_older_than(session->frame, member.last_heard, lan_silence_frames)) {
      ++k;
      continue;
    }
    // A mode 0 game keeps the slot and marks it gone, so member indexes do not shift while inputs
    // are exchanged.
    if (mode == 0 && playing) {
      member.gone = 1;
      session->members_dirty = 1;
      ++k;
      continue;
    }
    if (mode == 1) {
      // Done before the removal, because `member` refers to the slot that lan_remove_member
      // changes.
      const int entry = lan_find_roster(session, member.id);
      if (entry >= 0) session->roster[entry].lost = 1;
    }
    lan_remove_member(session, k);
    ++session->generation;
    session->members_dirty = 1;
  }
  if (session->frame % 30 == 0) {
    lan_open_host_socket(session);
    lan_broadcast_announce(session);
  }
  // A mode 0 game in play refuses new members, so it is not announced to the subnet.
  if (session->frame % 60 == 0 && !session->quiet && !(mode == 0 && playing)) {
    lan_subnet_announce(session);
  }
  // A change goes out in the same frame; the repeat every 30 frames makes up for lost packets.
  if (session->members_dirty || session->frame % 30 == 0) {
    lan_send_room_members(session);
    session->members_dirty = 0;
  }
  if (playing && mode == 1) {
    mark_silent_roster_lost(session);
    for (int k = 0; k < session->roster_count; ++k) {
      const lan_roster_entry& entry = session->roster[k];
      // The roster is resent each frame until acknowledged: at epoch 4, an entry still at 3 gets
      // it until a bulk block with epoch 4 arrives.
      if (entry.id == session->own_id || entry.lost || entry.epoch_acknowledged == session->epoch) {
        continue;
      }
      lan_send_roster(session, entry.address);
    }
  }
  if (playing && mode == 0) lan_host_input_pump(session);
}

// Mode 1: the host fell silent; the next member takes over or follows.
void migrate_host(lan_session* session) {
  // The old host is looked up before its removal, while member 0 still holds its id.
  const int old_entry = lan_find_roster(session, session->members[0].id);
  if (old_entry >= 0) session->roster[old_entry].lost = 1;
  lan_remove_member(session, 0);
  if (session->member_count == 0) {
    lan_reset(session, "HOST GONE");
    return;
  }
  // Fresh times for the remaining members; otherwise the new host, perhaps not heard from lately,
  // could be dropped on the next frame.
  for (int k = 0; k < session->member_count; ++k) {
    session->members[k].last_heard = session->frame;
  }
  lan_member& host = session->members[0];
  if (host.id == session->own_id) {
    ++session->generation;
    session->members_dirty = 1;
    for (int k = 0; k < session->roster_count; ++k) {
      // The members already play this epoch, so pump_host need not send them the roster again.
      session->roster[k].epoch_acknowledged = session->epoch;
    }
    lan_open_host_socket(session);
    lan_broadcast_announce(session);
    return;
  }
  // read_member_list stores 0 for an address outside the local network, which leaves nowhere to
  // send to.
  if (lan_address_ipv4(host.address) == 0) {
    lan_reset(session, "HOST GONE");
    return;
  }
  const int entry = lan_find_roster(session, host.id);
  // The address pinned by bulk blocks is preferred to the one from the old host's list.
  // member_gate compares sources with host_address, so both fields must agree.
  session->host_address = entry >= 0 && session->roster[entry].address_pinned
                              ? session->roster[entry].address
                              : host.address;
  host.address = session->host_address;
}

void pump_member(lan_session* session) {
  const int mode = session->config.mode;
  if (session->member_count == 0) return;
  if (lan_older_than(session->frame, session->members[0].last_heard, lan_silence_frames)) {
    if (mode == 0) {
      lan_reset(session, "HOST GONE");
    } else {
      migrate_host(session);
    }
    return;
  }
  if (session->state == lan_in_room) {
    // The repeated join keeps this member alive at the host and carries its ready byte, as
    // host_handle_join updates a listed member.
    if (session->frame % 10 == 0) lan_send_join(session);
  } else if (mode == 1) {
    if (session->frame % 10 == 0) lan_send_join(session);
    mark_silent_roster_lost(session);
  } else {
    lan_send_ack(session);
  }
}

}  // namespace

// Takes in packets without advancing the frame, so no timer moves.
void lan_receive_only(lan_session* session) {
  lan_receive_all(session);
}

bool lan_wait_for_packet(const lan_session* session, uint64_t deadline_ns) {
  const lan_socket sockets[] = {session->main_socket, session->browse_socket, session->host_socket};
  return lan_wait_readable(sockets, deadline_ns);
}

void lan_pump(lan_session* session) {
  if (session == nullptr) return;
  // Raised before receiving, so a packet handled now is stamped with the frame the timers compare
  // against.
  ++session->frame;
  lan_receive_all(session);
  switch (session->state) {
    case lan_joining:
      pump_joining(session);
      break;
    case lan_browsing:
      pump_browsing(session);
      break;
    case lan_in_room:
    case lan_playing:
      if (lan_is_host(session)) {
        pump_host(session);
      } else {
        pump_member(session);
      }
      break;
    default:
      break;
  }
}
