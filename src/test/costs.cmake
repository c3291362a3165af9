# The unit tests of five seconds or more, with their times in a two-core run
# (seconds): CTest starts the costliest tests first, so that a run that has no
# times of its own yet (a fresh tree) does not end on one of them alone. The
# functional tests give theirs where they are declared, the crowded tests
# (ZELNO_CROWDED_TESTS_<layer>) run alone whenever they start.

set(ZELNO_TEST_COSTS_init
  "AppInitChainRulesTest.WithoutAHeightsRecordAProofOfWorkOfTheOtherRuleNamesTheOption=7"
  "AppInitChainRulesTest.AChainOfOtherActivationHeightsIsRefusedWhereTheRulesDiffer=6"
)
set(ZELNO_TEST_COSTS_net
  "SeedTest.WaitsThenQueriesThreeSeedsUnlessPeersArrived=12"
  "PlannerTest.TypesFollowTheLimitsThenFeelersAndExtraBlockRelay=8"
  "PlannerTest.FixedSeedsAtOnceWithoutDnsOrAfterAMinute=6"
)
set(ZELNO_TEST_COSTS_node
  "PeerManRandomXHeadersTest.AMessageAcrossThreeSeedsIsHashedAheadWithOneFillPerSeed=7"
)
set(ZELNO_TEST_COSTS_rpc
  "HttpRpc.NoRequestWithoutValidCredentialsTakesAPlaceInTheWorkQueue=8"
  "HttpConnectionGuard.SlowBodiesMeetTheDeadlineWhoeverSendsThem=6"
)
set(ZELNO_TEST_COSTS_wallet
  "HostileLoad.NextIndexFarIntoALargeRangeIsBounded=56"
  "WalletRpcWriteFault.EveryAnswerIsWhatTheFileHolds=53"
  "WalletRpcWriteFault.EveryAnswerIsWhatTheFileHoldsInLegacyWallets=38"
  "WalletEncryptionDiskFault.ThePassphraseIsWhatTheFileHolds=31"
  "KeypoolRefill.AWalletLockedBetweenItsStepsAnswersThatItNeedsThePassphrase=20"
  "WalletEncryptionDiskFault.AFailedRewriteIsSaidAndRedone=19"
  "WalletLockHoldsAtDefaults.BlockConnectionWaitsForNoHoldOfTheWalletsCallers=19"
  "KeypoolRefill.ACallDuringALargeRefillIsAnsweredBetweenItsSteps=17"
  "WalletEncryptionDiskFault.TheAnswerIsWhatTheFileHolds=14"
  "WalletReadFault.FileCutWhileItLoadsFailsThatLoadOnly=14"
  "WalletLockHolds.AListingPageIsTheOneTheWholeCollectionGave=11"
  "DescriptorCacheFile.ALoadAnswersForEveryPositionAsTheWalletThatMadeIt=10"
  "KeypoolRefill.ALegacyWalletsTwoPoolsShareTheLimit=10"
  "LegacyKeyPool.UsedKeyOfAnInactiveSeedExtendsItsChain=10"
  "ScriptFactsTest.EveryKeyEventLeavesKeptAnswersEqualToFreshOnes=10"
  "WalletRpcStatus.UpgradeWalletOnLegacyFiles=10"
  "LegacyKeyPool.NewSeedStartsFreshChainsAndClearsBlank=9"
  "LegacyKeyPool.UsedKeyRemovesLowerEntriesAndTopsUpInOneTransaction=9"
  "WalletReadsInFlight.EveryReadIsTheWalletBeforeOrAfterThePayment=9"
  "DescriptorCacheFile.ARefillIsOneCommitAndDerivesThePositionsInOrder=8"
  "LegacyKeyPool.LargeTopUpStopsAtShutdownKeepingWhatItMade=8"
  "UnspentIndexTest.KeptSetAndListingsMatchTheFullWalkThroughARandomHistory=8"
  "UnspentIndexTest.RecordsComeBackWhenTheirSpenderGoesOrTheirOutputBecomesTheWallets=8"
  "LoadByName.CreatedEncrypted=7"
  "WalletEncryptionDiskFault.NoReplacedSecretOutlivesItsCommit=7"
  "WalletLockHolds.APassphraseChangeAnswersAsDocumentedWhatHappensMeanwhile=7"
  "WalletCreate.NewDescriptorWalletFile=6"
  "WalletRpcEncryption.AFailedSyncIsAnsweredAsTheFileHoldsIt=6"
)
set(ZELNO_TEST_COSTS_qt
  "WalletController.CreateTakesItsFlagsFromTheDialogBoxes=8"
  "WalletModelState.FollowsBalancesAndEncryptionWithoutWaiting=7"
  "ZelnoGUIJourney.CreateReceiveFundAndSpendThePostQuantumCoinsByCoinControl=5"
  "TransactionView.MenuCopiesShowsBumpsAbandonsAndEditsLabels=6"
  "ZelnoGUIWallets.IconsShowTheShownWalletWhileOthersComeAndGo=6"
)
