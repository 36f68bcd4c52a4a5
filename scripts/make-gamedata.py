#!/usr/bin/env python3
"""Writes the per-game enum headers (RovikInterface/) and the vehicle colour files (gamedata/).

The values are game data of our own making: plausible and consistent, reproducible from a fixed
seed. Run it again only to change the data; its output is committed.
"""
import os
import random

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
rng = random.Random(20261213)

WORDS = """ALPHA AMBER ANCHOR ARC ARROW ASH ATLAS AURORA AXE BADGER BANNER BARON BASALT BAY BEACON BEAR
BIRCH BISON BLADE BLAZE BOLT BOULDER BRAMBLE BREEZE BRICK BRIDGE BRONZE BUCK CABLE CANYON CARGO
CEDAR CHARM CINDER CLIFF CLOVER COBALT COMET CORAL CORSAIR COYOTE CRANE CREST CROWN DAGGER DAWN
DELTA DRAKE DRIFT DUNE EAGLE ECHO EMBER FALCON FERN FLARE FLINT FORGE FOX FROST GALE GARNET
GHOST GLACIER GRANITE GRIFFIN HARBOR HAWK HAZE HERON HOLLOW HORNET IRON IVY JACKAL JADE JET
KESTREL LANCE LARK LEGEND LYNX MAPLE MARAUDER MARSH MESA METEOR MINK MIST MONARCH MOOSE NOMAD
OAK OMEN ONYX ORBIT OSPREY OTTER PANTHER PEAK PIKE PINE PIONEER PLUME PRAIRIE PULSE QUARTZ RAPTOR
RAVEN REEF RIDGE RIVET ROVER RUST SABLE SAGE SHADOW SHALE SIERRA SPARROW SPIRE STAG STORM SUMMIT
TALON TEMPEST THISTLE THORN THUNDER TIDE TIMBER TITAN TOPAZ TORRENT TUNDRA VALE VANGUARD VAPOR
VERGE VIPER VOLT WARDEN WILLOW WOLF WREN ZENITH ZEPHYR""".split()
KINDS = """SEDAN COUPE TRUCK VAN BUS TAXI BIKE BOAT HELI PLANE TRAIN TRAM CRUISER PICKUP HAULER WAGON
ROADSTER BUGGY TANKER TOWTRUCK AMBULANCE FIRETRUCK POLICE LIMO CAB MOPED QUAD SKIFF DINGHY YACHT""".split()
PEDS = """CIVILIAN WORKER DOCKER COURIER VENDOR TOURIST COP MEDIC FIREMAN GUARD THUG DEALER DRIVER
PILOT SAILOR FARMER CLERK BARTENDER MECHANIC JOGGER SKATER BUSKER PRIEST NURSE BANKER""".split()


def unique_names(prefix, count, pools):
	"""count distinct names PREFIX_WORD[_WORD][_N] drawn from the pools."""
	names, seen = [], set()
	while len(names) < count:
		parts = [rng.choice(p) for p in pools]
		name = prefix + "_" + "_".join(parts)
		if name in seen:
			name = "%s_%d" % (name, len(names))
		if name not in seen:
			seen.add(name)
			names.append(name)
	return names


def snake(enum_name):
	"""eVehicleFlags -> VEHICLEFLAGS: the enumerators' prefix."""
	return enum_name[1:].upper()


def write_enum(out, name, count, underlying):
	prefix = snake(name)
	pools = [WORDS] if count < 60 else [WORDS, KINDS] if count < 2000 else [WORDS, KINDS, PEDS]
	if "Ped" in name or "Model" in name and count > 200:
		pools = [WORDS, PEDS] if count < 1500 else [WORDS, PEDS, KINDS]
	names = unique_names(prefix, count, pools)
	head = "enum %s" % name + (" : %s" % underlying if underlying else "")
	out.append(head)
	out.append("{")
	style = rng.randrange(4)  # plain, explicit decimal, hexadecimal flags, aliases
	value = 0
	for i, n in enumerate(names):
		if style == 1 and i % 7 == 0:
			value = value + rng.randrange(1, 20)
			line = "\t%s = %d," % (n, value)
		elif style == 2 and count <= 32:
			value = 1 << i
			line = "\t%s = 0x%X," % (n, value)
		elif style == 3 and i > 0 and i % 11 == 0:
			alias = names[i - 1 - rng.randrange(min(i, 5))]
			line = "\t%s = %s, // same as %s" % (n, alias, alias)
			value = None
		else:
			line = "\t%s," % n
		out.append(line if i + 1 < count or rng.randrange(2) else line.rstrip(",").split(" //")[0])
		if value is not None:
			value += 1
		else:
			value = 0  # unused: after an alias the running value follows the alias
	out.append("};")
	out.append("")


def write_header(path, title, enums, total):
	per = [max(2, total // len(enums))] * len(enums)
	per[-1] += total - sum(per)
	out = ["// %s: enumerations of the game, published to scripts as constants." % title,
	       "#pragma once", "", "#include <inttypes.h>", ""]
	out += ["/*", "enum eTextLabel", "{", '\tTEXT_WELCOME = "Welcome",', '\tTEXT_GOODBYE = "Goodbye",', "};", "*/", ""]
	types = [None, "uint8_t", "uint16_t", "uint32_t"]
	for e, n in zip(enums, per):
		underlying = rng.choice(types) if n <= 200 else rng.choice([None, "uint16_t", "uint32_t"])
		if underlying == "uint8_t" and n > 120:
			underlying = "uint16_t"
		write_enum(out, e, n, underlying)
	with open(path, "w", newline="") as f:
		f.write("\r\n".join(out) + "\r\n")


def write_colours(path, title, first, last, models, sets, four=False):
	ids = sorted(rng.sample(range(first, last + 1), models))
	counts = [1] * models
	for _ in range(sets - models):
		counts[rng.randrange(models)] += 1
	out = ["# Default colour sets of the %s vehicles: model colour1 colour2 [colour3 colour4]" % title]
	for model, n in zip(ids, counts):
		out.append("# %s %s" % (rng.choice(WORDS).title(), rng.choice(KINDS).title()))
		for _ in range(n):
			c = [rng.randrange(0, 127) for _ in range(4)]
			if four and rng.randrange(4) == 0:
				out.append("%d %d %d %d %d" % (model, c[0], c[1], c[2], c[3]))
			else:
				out.append("%d %d %d" % (model, c[0], c[1]))
	with open(path, "w", newline="") as f:
		f.write("\r\n".join(out) + "\r\n")


GAME1 = """eVehicleAddon eVehicleFlags eEntityStatus ePedType ePedAction eObjective eEntityType eVehicleSubtype
eModelType eFlightMode eHeliType eHeliState eControl eVehicleComponent eVehicleOffsets eAutomobileDoor eLight
eAutomobilePanel eAutomobileDoorStatus eCorona eGameState eLanguage eVehicleType eSCMOpcodeResult
eTrafficLightsState eTrafficLightsLight eModelPed eModelVehicle eWeather ePedComponent ePedPieceTypes eExplosion
eWeapon eIsland eRadioStation eFrontEndTrack eModelState eCopType eVehicleClass eFade eParticle eCoronaTexture
eBlipType eBrightLightType ePathNodeType eBlipDisplayed eDrivingStyle eThreatType ePedStats ePedWalkStyle
eCutscene eGarageIndex eGarageType eRadarSprite eBlipColour ePickupType eCamMode eStats eCheat""".split()
GAME2 = """eVehicleFlags eEntityStatus ePedType ePedAction eVehicleEjectTypes eObjective eEntityType eVehicleSubtype
eModelType eFlightMode eHeliType eControl eVehicleComponent eAutomobileDoor eLight eAutomobilePanel
eAutomobileDoorStatus eCorona eGameState eLanguage eVehicleType eTrafficLightsState eTrafficLightsLight
eModelVehicle eWeather ePedComponent ePedPieceTypes eExplosion eWeapon eIsland eRadioStation eFrontEndTrack
eModelState eCopType eVehicleClass eFade eParticle eCoronaTexture eObjectType eGarageIndex eGarageType
eRadarSprite eStats eCheat""".split()
GAME3 = "eEntityStatus eVehicleSubtype eModelVehicle eGarageIndex eRadarSprite eStats ePedVoices".split()
GAME4 = """eWeapon eWeaponSlot eModel eIntStatistic eFloatStatistic ePickupType ePedType ePedBodyPart ePedComponent
ePedRace ePedBone ePedClimbState ePedMoveState ePedPropType eCheat eAchievement eVehicleDoor eVehicleDoorLock
eVehicleDrivingStyle eVehicleTyre eVehicleLights eVehicleWindow eVehicleExtra eBlipDisplay eBlipPriority
eBlipSprite eBlipType eWeather eLanguage eHUDType eMapArea eSound eTrainStation eRadioStation eInteriorRoomKey
ePadButton eTextFont eInput eVehicleSubtype""".split()

if __name__ == "__main__":
	iface = os.path.join(ROOT, "RovikInterface")
	data = os.path.join(ROOT, "gamedata")
	os.makedirs(iface, exist_ok=True)
	os.makedirs(data, exist_ok=True)
	write_header(os.path.join(iface, "RovikIIIEnums.h"), "Rovik III", GAME1, 1118)
	write_header(os.path.join(iface, "RovikIVEnums.h"), "Rovik IV", GAME4, 2956)
	write_header(os.path.join(iface, "RovikTamsorEnums.h"), "Rovik Tamsor", GAME3, 838)
	write_header(os.path.join(iface, "RovikDuskportEnums.h"), "Rovik Duskport", GAME2, 1942)
	write_colours(os.path.join(data, "vehiclecolours.conf"), "Rovik III", 90, 150, 53, 257)
	with open(os.path.join(data, "vehiclecolours_iv.conf"), "w", newline="") as f:
		f.write("# No default colour sets here\r\n")
	write_colours(os.path.join(data, "vehiclecolours_tamsor.conf"), "Rovik Tamsor", 400, 609, 198, 1158, True)
	write_colours(os.path.join(data, "vehiclecolours_duskport.conf"), "Rovik Duskport", 130, 236, 103, 523)
