# The scheme table's order: every scheme source registers itself from a
# static initializer, so the link order of these sources is the registry's
# order. Each entry is a source name; its file is module/schemes/<group>/
# <name>.cpp in whichever group folder holds it. Schemes not built yet are
# simply absent.
set(_scheme_table
  BBMgr_None                               #   1 0x00
  BBMgr_Skip                               #   2 0x01
  BBMgr_MODE4                              #   3 0x35
  BBMgr_MODE5                              #   4 0x48
  BBMgr_FS                                 #   5 0x0B
  BBMgr_GBBM2                              #   6 0x21
  BBMgr_GBBM2_UPCB                         #   7 0x1C
  BBMgr_Skip_QuenbyOne                     #   8 0x27
  BBMgr_Tarvelind2                         #   9 0x33
  BBMgr_Skip_BBMark                        #  10 0x3C
  BBMgr_SamMS                              #  11 0x10
  BBMgr_1000_Logical_Block_Skip            #  12 0x15
  BBMgr_1000_Logical_Block_Skip_2          #  13 0x36
  BBMgr_Tarvelind2_1_27                    #  14 0x41
  BBMgr_Skip_Partition                     #  15 0x42
  BBMgr_Qualcomm                           #  16 0x06
  BBMgr_QualcommMPF                        #  17 0x1A
  BBMgr_QualcommEFS                        #  18 0x09
  BBMgr_Skip_Marisko                       #  19 0x58
  BBMgr_Skip_KVT                           #  20 0x54
  BBMgr_Quenby_MultiPartition              #  21 0x5D
  BBMgr_Skip_RGB                           #  22 0x5E
  BBMgr_GenericMPF                         #  23 0x74
  BBMgr_X-Loader_Skip                      #  24 0x72
  BBMgr_QualcommMPF_21                     #  25 0x73
  BBMgr_Skip_MLC                           #  26 0x62
  BBMgr_GBBM22_TQXImageFormat              #  27 0x5F
  BBMgr_Skip_PrivateArea                   #  28 0x6B
  BBMgr_Monahans                           #  29 0x6C
  BBMgr_GBBM22_ILVO                        #  30 0x70
  BBMgr_Skip_Partition_OMAP_boot           #  31 0x78
  BBMgr_SAM_PocketMory                     #  32 0x6F
  BBMgr_Datalight_v3                       #  33 0x4C
  BBMgr_Marvell                            #  34 0x69
  BBMgr_MTK                                #  35 0x63
  BBMgr_KOV_No_Map                         #  36 0x7F
  BBMgr_NFC_ECC_Multiple_Partition         #  37 0x81
  BBMgr_Skip_MX31                          #  38 0x86
  BBMgr_Dunmoor_Nav_Skip                   #  39 0x17
  BBMgr_Qualcomm6280EFS                    #  40 0x38
  BBMgr_Skip_MLC2                          #  41 0x8A
  BBMgr_Skip_MLC4                          #  42 0xB0
  BBMgr_Skip_MLC5                          #  43 0xBA
  BBMgr_ReadBack                           #  44 0x8C
  BBMgr_TI_XL_FFX3                         #  45 0x8D
  BBMgr_Datalight_v3_MVECC                 #  46 0x8E
  BBMgr_Skip_Partition_NO_OMAP_boot        #  47 0x95
  BBMgr_Caldrin_Nav_Skip                   #  48 0x96
  BBMgr_QualcommSkipEFS                    #  49 0x2B
  BBMgr_ICERA                              #  50 0x98
  BBMgr_InfinionMPF                        #  51 0x88
  BBMgr_SkipMPF_MLC                        #  52 0x99
  BBMgr_Skip_MLC3                          #  53 0x8B
  BBMgr_MixedStyleMPF                      #  54 0x9C
  BBMgr_MTK_FDM45                          #  55 0x9D
  BBMgr_NFC_GMPF_LinBBT                    #  56 0xA0
  BBMgr_GBBM2_ORV_RFS121                   #  57 0x4D
  BBMgr_Skip_HCC_EFFS                      #  58 0xA6
  BBMgr_GMPF_NFC_IMX_ECC_BBT               #  59 0xAD
  BBMgr_Trennic_NAND                       #  60 0xAE
  BBMgr_ZOR_VK9L3C                         #  61 0x92
  BBMgr_Skip_Atmel_Largepage               #  62 0xB5
  BBMgr_TX410_Broadcom                     #  63 0x56
  BBMgr_Skip_MX51                          #  64 0xB1
  BBMgr_Skip_iMX51_2Kpage                  #  65 0xC5
  BBMgr_MPF_Uboot                          #  66 0xB8
  BBMgr_Skip_Partition_Table               #  67 0xB7
  BBMgr_FennickMPF                         #  68 0xBE
  BBMgr_Skip_Monahans_ECC                  #  69 0xC0
  BBMgr_Monahans_AtmelECC                  #  70 0xC9
  BBMgr_Datalight_v33                      #  71 0xCE
  BBMgr_CorvaneSkipType                    #  72 0xCB
  BBMgr_Datalight_v33_BCM5892              #  73 0xD0
  BBMgr_Block0Only                         #  74 0xD1
  BBMgr_ADI_XSR                            #  75 0xAC
  BBMgr_MTK_LDV                            #  76 0xB2
  BBMgr_MTK_GVO                            #  77 0x94
  BBMgr_Datalight_v41                      #  78 0xD2
  BBMgr_Datalight_v41_OMAP                 #  79 0xD4
  BBMgr_MTK_MTD_MP                         #  80 0xD5
  BBMgr_Kaspo_Nuvrel                       #  81 0xD6
  BBMgr_Skip_Partition_V21                 #  82 0xD7
  BBMgr_Skip_MPF_OMAP                      #  83 0xD9
  BBMgr_KOV_No_Map_Config                  #  84 0xA9
  BBMgr_GMPF_NFC_IMX35_BBT                 #  85 0xDC
  BBMgr_QMPwithSpecialBBM                  #  86 0xDB
  BBMgr_PQ_V610_04                         #  87 0xB6
  BBMgr_Sorwick_RBA                        #  88 0xDE
  BBMgr_FennickMPF_V2                      #  89 0xDD
  BBMgr_BootRom                            #  90 0xE1
  BBMgr_Skip_Drask_BBT                     #  91 0xE3
  BBMgr_Monahans_InternalECC               #  92 0xE6
  BBMgr_Monahans_InternalECC_V2            #  93 0xE9
  BBMgr_MTK_LDV_V306                       #  94 0xB9
  BBMgr_MTK_LDV_V310                       #  95 0xE8
  BBMgr_Monahans_FX41_MIX                  #  96 0xEC
  BBMgr_Skip_MPF_QVNR                      #  97 0xED
  BBMgr_QMPBRCMECC                         #  98 0xE7
  BBMgr_MTK_Android_NAND_6516              #  99 0xEE
  BBMgr_ICERA_4bitECC                      # 100 0xF0
  BBMgr_Skip_With_ReedSolomonECC           # 101 0xF2
  BBMgr_MBBS_MPF                           # 102 0xF3
  BBMgr_YorrelW7K_Skip                     # 103 0x76
  BBMgr_Skip_Drask_BBT_MPF                 # 104 0xF4
  BBMgr_GralvikTelecom                     # 105 0xDA
  BBMgr_Skip_BBT                           # 106 0xF7
  BBMgr_Monahans_with_BCH_ECC              # 107 0xF8
  BBMgr_Skip_BCH24EC                       # 108 0xFB
  BBMgr_MBBS_MPF_BCH4                      # 109 0xF9
  BBMgr_MPF_MECC                           # 110 0xEA
  BBMgr_Skip_with_Check_image_ECC          # 111 0xFE
  BBMgr_MPF_IECC                           # 112 0x101
  BBMgr_Mixed_iMX51_with_Kessa             # 113 0x102
)

set(NANDALG_SCHEME_SOURCES)
foreach(_name ${_scheme_table})
  file(GLOB _found CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*/${_name}.cpp)
  list(LENGTH _found _n)
  if(_n GREATER 1)
    message(FATAL_ERROR "scheme source ${_name}.cpp stands in more than one group folder: ${_found}")
  endif()
  list(APPEND NANDALG_SCHEME_SOURCES ${_found})
endforeach()
