// The portmapper (program 100000, version 2, RFC 1833): the messages of
// GETPORT, SET, UNSET and DUMP, for the client that finds a program's port
// and for the virtual instrument, which answers them or registers with one.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "wire/xdr.h"

namespace wire
{

constexpr std::uint32_t PMAP_PROGRAM = 100000;
constexpr std::uint32_t PMAP_VERSION = 2;
constexpr std::uint16_t PMAP_PORT = 111;

constexpr std::uint32_t PMAPPROC_NULL = 0;
constexpr std::uint32_t PMAPPROC_SET = 1;
constexpr std::uint32_t PMAPPROC_UNSET = 2;
constexpr std::uint32_t PMAPPROC_GETPORT = 3;
constexpr std::uint32_t PMAPPROC_DUMP = 4;

constexpr std::uint32_t IPPROTO_TCP_NUMBER = 6;
constexpr std::uint32_t IPPROTO_UDP_NUMBER = 17;

struct Mapping {
    std::uint32_t program = 0;
    std::uint32_t version = 0;
    std::uint32_t protocol = IPPROTO_TCP_NUMBER;
    std::uint32_t port = 0;
};

// The argument of GETPORT, SET and UNSET.
void put_mapping(XdrOut &out, const Mapping &m);
Mapping get_mapping(XdrIn &in);

// DUMP's result: a list of mappings, each behind a "more follows" true, the
// list ended by false. get_mapping_list reads at most most entries; a longer
// list fails the reader.
void put_mapping_list(XdrOut &out, const std::vector<Mapping> &list);
std::vector<Mapping> get_mapping_list(XdrIn &in, std::size_t most);

} // namespace wire
