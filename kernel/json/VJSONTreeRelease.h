#pragma once

namespace qirn {

class VJSONContainer;

// Releases a tree that never joined a graph nor a locker, from a container
// whose count went (a parsed document, or a tree built by code): one walk
// with a list of its own rather than the stack, without a virtual call or
// the graph's release per container. It frees only what the tree alone
// holds: a container or a string buffer someone else still counts loses the
// tree's count and stays for its last holder, on whatever thread.
//
// The pieces of a reading's slabs go back a run of one slab at a time, and a
// string buffer of the reading only the tree holds goes without its count
// being touched. Counts the tree's objects hold on what they share (their
// names' records, their class) are summed and dropped together, once per
// record or class, at the end of the walk; a name record that only the tree
// counts goes the same way as the buffers, without a write to its count.
class VJSONTreeRelease {
public:
	static void Release(VJSONContainer* inRoot);

private:
	class Walk;
};

} // namespace qirn
