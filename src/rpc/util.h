#ifndef ZELNO_RPC_UTIL_H
#define ZELNO_RPC_UTIL_H

// The declaration model of RPC commands: one RPCHelpMan per command gives its
// help text, the check of the positional argument count, the argument map that
// tells clients which arguments are strings, and a check of the handler's result
// type. Declarations are checked while they are built; an inconsistent one is a
// programming error and throws NonFatalCheckError. Descriptions are immutable
// values without shared state.

#include <consensus/amount.h>
#include <protocol.h>
#include <pubkey.h>
#include <rpc/cost.h>
#include <rpc/request.h>
#include <script/standard.h>
#include <uint256.h>
#include <util/error.h>

#include <univalue.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

/** One argument of a command, or a member or element of a container argument. */
struct RPCArg {
    enum class Type : int32_t {
        OBJ,           //!< object whose members are the inner arguments
        ARR,           //!< array whose elements the inner arguments describe
        STR,
        NUM,
        BOOL,
        OBJ_USER_KEYS, //!< object with keys the caller chooses; inner shows representative members
        AMOUNT,        //!< number or string
        STR_HEX,
        RANGE,         //!< number, or [begin, end]
    };

    /** Used when an argument has no default. */
    enum class Optional : int32_t {
        REQUIRED,        //!< help says ", required"
        OPTIONAL_NULL,   //!< may be left out and is then null; help says ", optional"
        OPTIONAL_SILENT, //!< may be left out; help says nothing about it
    };
    /** A default described in words, shown verbatim. */
    struct DefaultHint {
        std::string text;
    };
    /** A default JSON value, shown as its compact JSON text. */
    using Default = UniValue;
    using Fallback = std::variant<Optional, DefaultHint, Default>;

    const std::string m_names; //!< name, or names separated by "|": the first is shown, the others are aliases
    const Type m_type;
    const bool m_hidden;       //!< accepted but not shown in help
    const std::vector<RPCArg> m_inner;
    const Fallback m_fallback;
    const std::string m_description;
    const std::string m_oneline_text;          //!< stands for the argument in the usage line when set
    const std::vector<std::string> m_type_str; //!< empty, or [member placeholder, type word]

    /** Every type but OBJ, ARR and OBJ_USER_KEYS. */
    RPCArg(std::string names, Type type, Fallback fallback, std::string description, std::string oneline_text = "",
           std::vector<std::string> type_str = {}, bool hidden = false);
    /** OBJ, ARR and OBJ_USER_KEYS only. */
    RPCArg(std::string names, Type type, Fallback fallback, std::string description, std::vector<RPCArg> inner,
           std::string oneline_text = "", std::vector<std::string> type_str = {});

    /** The names up to the first "|". */
    std::string GetFirstName() const;
    /** The names of an argument without aliases (internal check otherwise). */
    std::string GetName() const;
    /** True with a hint, a JSON default, or an Optional other than REQUIRED. */
    bool IsOptional() const;

    /** Usage form; oneline for the usage line, else for argument rows. */
    std::string ToString(bool oneline) const;
    /** Form as an object member: key and value placeholder. */
    std::string ToStringObj(bool oneline) const;
    /** Right-column text: "(type, default) description". */
    std::string ToDescriptionString() const;
};

/** Where a rendered element stands. */
enum class OuterType : int32_t {
    IN_ARRAY,  //!< no key, followed by a comma
    IN_OBJECT, //!< with its key, followed by a comma
    TOP_LEVEL, //!< no key, no comma
};

/** One row of a two-column help block; the right text may hold line breaks. */
struct Section {
    Section(const std::string& left, const std::string& right) : m_left{left}, m_right{right} {}
    std::string m_left;
    std::string m_right;
};

/** A block of rows whose right column starts four spaces after the widest left text. */
struct Sections {
    std::vector<Section> m_sections;
    size_t m_max_pad{0};

    void PushSection(const Section& row);
    /** The rows of one argument and, recursively, of its inner arguments. */
    void Push(const RPCArg& arg, size_t indent = 5, OuterType outer = OuterType::TOP_LEVEL);
    /** The block as text; continuation lines of a right text align under its column. */
    std::string ToString() const;
};

/** One shape of a command's result, or a member or element of one. */
struct RPCResult {
    enum class Type : int32_t {
        OBJ,
        ARR,
        STR,
        NUM,
        BOOL,
        NULL_VALUE,
        ANY_VALUE, //!< never shown in help
        AMOUNT,
        STR_HEX,
        OBJ_ANY_KEYS,   //!< keys not fixed; inner shows representative members
        ARR_FIXED_SIZE, //!< exactly the listed elements
        TIMESTAMP,
        ELLIPSIS, //!< further content described in words; matches nothing
    };

    const Type m_type;
    const std::string m_key; //!< the key when a member of an object
    const std::vector<RPCResult> m_inner;
    const bool m_optional;
    const std::string m_description;
    const std::string m_cond; //!< condition of one of several alternatives; empty otherwise

    RPCResult(Type type, std::string key, std::string description, std::vector<RPCResult> inner = {});
    RPCResult(Type type, std::string key, bool optional, std::string description, std::vector<RPCResult> inner = {});
    /** A conditional alternative; the condition must not be empty. */
    RPCResult(std::string cond, Type type, std::string key, std::string description, std::vector<RPCResult> inner = {});
    RPCResult(std::string cond, Type type, std::string key, bool optional, std::string description,
              std::vector<RPCResult> inner = {});

    /** Whether the value's top-level JSON type is this result's. */
    bool MatchesType(const UniValue& value) const;
    /** Appends the rows of this result and, recursively, of its inner results. */
    void ToSections(Sections& rows, OuterType outer = OuterType::TOP_LEVEL, int indent = 0) const;
};

/** The alternative shapes of a command's result, in declaration order. */
struct RPCResults {
    const std::vector<RPCResult> m_results;

    RPCResults(RPCResult result) : m_results{{std::move(result)}} {}
    RPCResults(std::initializer_list<RPCResult> results) : m_results{results} {}

    /** The "Result" blocks of all alternatives but ANY_VALUE ones. */
    std::string ToDescriptionString() const;
};

/** Usage examples: example lines made by the HelpExample functions. */
struct RPCExamples {
    const std::string m_examples;
    explicit RPCExamples(std::string examples) : m_examples(std::move(examples)) {}
    /** Empty, or "\nExamples:\n" and the examples. */
    std::string ToDescriptionString() const;
};

/** The declaration of one command. */
class RPCHelpMan
{
public:
    using RPCMethodImpl = std::function<UniValue(const RPCHelpMan&, const JSONRPCRequest&)>;

    /** A declaration without a handler: it renders help; a call fails with
     *  std::bad_function_call. */
    RPCHelpMan(std::string name, std::string description, std::vector<RPCArg> args, RPCResults results, RPCExamples examples);
    RPCHelpMan(std::string name, std::string description, std::vector<RPCArg> args, RPCResults results, RPCExamples examples,
               RPCMethodImpl fun);

    /** Runs a call: the argument map in LIST_ARG_NAMES mode; the help text thrown as
     *  std::runtime_error in RENDER_HELP mode or for a wrong argument count; else
     *  the handler, whose result must match one declared alternative. */
    UniValue HandleRequest(const JSONRPCRequest& request) const;
    /** The complete help text. */
    std::string ToString() const;
    /** [name, index, argument name, is string] per argument name, aliases included. */
    UniValue GetArgMap() const;
    /** Whether num_args positional arguments can be accepted. */
    bool IsValidNumArgs(size_t num_args) const;
    /** Every argument's names, hidden ones included, aliases joined with "|". */
    std::vector<std::string> GetArgNames() const;
    /** The arguments cost counts, found by their first names, each with its
     *  position, names and numeric default (a logic_error names one that is
     *  missing or has no whole-number default). */
    std::vector<RPCCountedArg> GetCountedArgs(const RPCCost& cost) const;

    const std::string m_name;

private:
    const RPCMethodImpl m_fun;
    const std::string m_description;
    const std::vector<RPCArg> m_args;
    const RPCResults m_results;
    const RPCExamples m_examples;
};

/** "> zelno-cli method args\n". */
std::string HelpExampleCli(const std::string& methodname, const std::string& args);
/** The same with named arguments (name, JSON value), shell-quoted where needed. */
std::string HelpExampleCliNamed(const std::string& methodname, const std::vector<std::pair<std::string, UniValue>>& args);
/** A curl line posting the call with positional arguments given as ready text. */
std::string HelpExampleRpc(const std::string& methodname, const std::string& args);
/** A curl line posting the call with named arguments. */
std::string HelpExampleRpcNamed(const std::string& methodname, const std::vector<std::pair<std::string, UniValue>>& args);

// --- Shared parameter readers and answers of the command sets ---
// Every failure is thrown as a JSON-RPC error object (JSONRPCError) with the code
// named; a JSON value of the wrong type for a typed getter lets the JSON
// library's runtime error through (the dispatcher answers it with -1).

class FillableSigningProvider;
struct FlatSigningProvider;
enum class OutputType;

/** Inserted into help texts after phrases such as "expressed in". */
extern const std::string UNIX_EPOCH_TIME;
/** Two bech32 example addresses for help texts (of no network of this program). */
extern const std::string EXAMPLE_ADDRESS[2];

/** The expected JSON type of one value, or any type. */
struct UniValueType {
    UniValueType(UniValue::VType t) : accepts_any(false), type(t) {}
    UniValueType() : accepts_any(true), type(UniValue::VNULL) {}
    bool accepts_any;
    UniValue::VType type;
};

/** -3 "Expected type %s, got %s" unless value has the expected type. */
void RPCTypeCheckArgument(const UniValue& value, const UniValueType& expected);
/** The leading positional parameters against expected (nulls skipped with allow_null). */
void RPCTypeCheck(const UniValue& params, const std::list<UniValueType>& expected, bool allow_null = false);
/** Members of an object against expected ("Missing %s", "Expected type %s for %s, got %s";
 *  with strict, also "Unexpected key %s"). */
void RPCTypeCheckObj(const UniValue& object, const std::map<std::string, UniValueType>& expected,
                     bool allow_null = false, bool strict = false);

/** An amount from a JSON number or string with at most decimals decimal places,
 *  0 to MAX_MONEY (-3 "Amount is not a number or string", "Invalid amount",
 *  "Amount out of range"). */
CAmount AmountFromValue(const UniValue& value, int decimals = 8);
/** A hash from 64 hex digits in display order (-8; the length is checked first). */
uint256 ParseHashV(const UniValue& value, std::string name);
uint256 ParseHashO(const UniValue& object, std::string key);
/** Bytes from hex text (-8 "<name> must be hexadecimal string (not '...')"). */
std::vector<unsigned char> ParseHexV(const UniValue& value, std::string name);
std::vector<unsigned char> ParseHexO(const UniValue& object, std::string key);
/** A confirmation target in 1..max_target (-8 otherwise). */
unsigned int ParseConfirmTarget(const UniValue& value, unsigned int max_target);
/** end, or [begin, end], both included: 0 <= begin <= end <= 2^31 - 1 and fewer
 *  than 1,000,000 positions (-8 otherwise). */
std::pair<int64_t, int64_t> ParseDescriptorRange(const UniValue& value);

/** For an error about a text a caller gave where `wanted` (say "an address") was
 *  expected: nullopt when the error may repeat the text; when it decodes as a
 *  private key or has the length of one (ClassifySecretText), words for it that
 *  hold none of it, like "the text given is a private key, which is never an
 *  address; it is not repeated here". */
std::optional<std::string> WithheldText(const std::string& text, const std::string& wanted);
/** The text itself, or the words of WithheldText. */
std::string TextForError(const std::string& text, const std::string& wanted);
/** The text in double quotes, or the words of WithheldText in parentheses. */
std::string QuotedForError(const std::string& text, const std::string& wanted);
/** -5 "Invalid Zelno address: " and the text (TextForError) of one that does not
 *  decode as an address. */
UniValue InvalidAddressError(const std::string& text);

/** A fully valid public key from hex (-5 "Invalid public key: " and TextForError). */
CPubKey HexToPubKey(const std::string& hex);
/** The full public key behind a key-hash address that keystore knows (-5, or
 *  -32603 for an invalid stored key). */
CPubKey AddrToPubKey(const FillableSigningProvider& keystore, const std::string& address);

/** The multisignature redeem script of required of pubkeys into script_out, added
 *  to keystore; its destination for type (legacy when a key is uncompressed).
 *  Only legacy, p2sh-segwit and bech32 make one; -8 for the rest, for too few or
 *  more than 20 keys and for a legacy script above 520 bytes. */
CTxDestination AddAndGetMultisigDestination(int required, const std::vector<CPubKey>& pubkeys, OutputType type,
                                            FillableSigningProvider& keystore, CScript& script_out);
/** The scripts of a descriptor given as text (positions 0..1000 when ranged) or as
 *  {"desc", "range"}; keys and scripts met go to provider. -8 or -5 on failure. */
std::vector<CScript> EvalDescriptorStringOrObject(const UniValue& scanobject, FlatSigningProvider& provider);

/** The address description object: "isscript", "iswitness", "witness_version",
 *  "witness_program" as the destination has them; empty for no destination. */
UniValue DescribeAddress(const CTxDestination& dest);
/** The names of the set service bits, from bit 0 up. */
UniValue GetServicesNames(ServiceFlags services);
/** The RPC code of a transaction error (-25 unless it has its own). */
int RPCErrorFromTransactionError(TransactionError error);
/** The error object of a transaction error; text, or the error's own message. */
UniValue JSONRPCTransactionError(TransactionError error, const std::string& text = "");

#endif // ZELNO_RPC_UTIL_H
